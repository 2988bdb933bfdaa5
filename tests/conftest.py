"""Shared fixtures: the algebra modules and their configurations.

GALG_TEST_MODULES (space-separated names) limits the algebra modules that the
tests import; the sanitizer run uses it to test only the modules it rebuilt.
"""
import importlib
import os
import subprocess
import sys
from dataclasses import dataclass

import pytest


@dataclass(frozen=True)
class Config:
    name: str
    integer: bool
    dim: int
    sig: int

    @property
    def size(self):
        return 1 << self.dim

    def coefficient(self, value=1):
        """value as a coefficient of the module: an int or a float."""
        return int(value) if self.integer else float(value)


CONFIGS = [
    Config("galg_g30_integer", True, 3, 0),
    Config("galg_g20_real", False, 2, 0),
    Config("galg_g30_real", False, 3, 0),
    Config("galg_g40_real", False, 4, 0),
    Config("galg_g31_real", False, 4, 8),
    Config("galg_g41_real", False, 5, 16),
    Config("galg_g60_real", False, 6, 0),
    Config("galg_g10_0_real", False, 10, 0),
]

_selected = os.environ.get("GALG_TEST_MODULES", "").split()
ACTIVE = [c for c in CONFIGS if not _selected or c.name in _selected]
BY_NAME = {c.name: c for c in ACTIVE}


def load(config):
    module = importlib.import_module(config.name)
    if os.environ.get("GALG_SANITIZED"):
        # The sanitizer run must test the instrumented build, not the installed one.
        assert "build-sanitize" in module.__file__, module.__file__
    return module


@pytest.fixture(params=ACTIVE, ids=lambda c: c.name)
def algebra(request):
    """(config, module) for every algebra module under test."""
    return request.param, load(request.param)


def modules_where(predicate):
    """pytest params for the active modules whose Config satisfies predicate."""
    return [pytest.param(c, id=c.name) for c in ACTIVE if predicate(c)]


def run_isolated(script):
    """Run ``script`` in a fresh interpreter, so that a crash fails one test
    instead of the whole run. The child inherits the environment, so in the
    sanitizer run it imports the instrumented modules too."""
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=120)
