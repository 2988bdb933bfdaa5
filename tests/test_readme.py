"""The README's Python examples run as written and give the results they show.

The blocks run in order in one namespace, as a reader would type them. An
expression line whose comment holds a dict or list literal must evaluate to
that literal exactly; other comments are prose.
"""
import ast
import pathlib
import re
import textwrap

import pytest

from conftest import BY_NAME

README = pathlib.Path(__file__).resolve().parent.parent / "README.md"
BLOCK = re.compile(r"^( *)```python\n(.*?)^\1```", re.M | re.S)


def python_blocks():
    return [textwrap.dedent(m.group(2)) for m in BLOCK.finditer(README.read_text())]


def shown_result(line):
    """The literal that a line's comment shows as its result, or None."""
    if "#" not in line:
        return None
    comment = line.split("#", 1)[1]
    start = min((i for i in (comment.find("{"), comment.find("[")) if i >= 0), default=-1)
    if start < 0:
        return None
    for end in range(start + 1, len(comment) + 1):
        if comment[end - 1] in "}]":
            try:
                return ast.literal_eval(comment[start:end])
            except (SyntaxError, ValueError):
                continue
    raise AssertionError(f"unreadable result in README line: {line}")


def imported_modules(tree):
    return {alias.name for node in ast.walk(tree) if isinstance(node, ast.Import)
            for alias in node.names}


def test_readme_examples():
    codes = python_blocks()
    assert codes, "the README shows no Python example"
    trees = [ast.parse(code) for code in codes]
    missing = set().union(*map(imported_modules, trees)) - set(BY_NAME)
    if missing:
        pytest.skip(f"modules not under test: {sorted(missing)}")
    namespace = {}
    checked = 0
    for code, tree in zip(codes, trees):
        lines = code.splitlines()
        for statement in tree.body:
            expected = shown_result(lines[statement.end_lineno - 1])
            if isinstance(statement, ast.Expr) and expected is not None:
                value = eval(compile(ast.Expression(statement.value), "README.md", "eval"), namespace)
                assert value == expected, lines[statement.lineno - 1]
                checked += 1
            else:
                piece = ast.Module(body=[statement], type_ignores=[])
                exec(compile(piece, "README.md", "exec"), namespace)
    assert checked, "no README line shows a result to check"
