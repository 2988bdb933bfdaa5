# make demo   set up .venv, build and install the modules, run the example
# make test   the same set-up, then every test, including the sanitizer run
# make bench  run the benchmarks
VENV := .venv
PY := $(VENV)/bin/python
STAMP := $(VENV)/.requirements-installed

# Sanitizer run: these modules are rebuilt with AddressSanitizer and
# UndefinedBehaviorSanitizer and their tests run against that build.
# libstdc++ is preloaded with the sanitizer runtime so that its exception
# interceptor finds __cxa_throw (the interpreter does not link libstdc++).
SAN_BUILD := build-sanitize
SAN_MODULES := galg_g30_integer pixunpack
SAN_ENV := LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libstdc++.so)" \
	ASAN_OPTIONS=detect_leaks=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 PYTHONPATH=$(SAN_BUILD) \
	GALG_SANITIZED=1 GALG_TEST_MODULES="$(SAN_MODULES)"

.PHONY: demo test check sanitize bench install

demo: install
	$(PY) examples/demo.py

test: check sanitize

check: install
	$(PY) -m pytest -q tests

install: $(STAMP)
	$(PY) -m pip install -q --no-build-isolation --no-deps .

$(STAMP): requirements.txt scripts/setup-venv scripts/find-python313
	scripts/setup-venv $(VENV)
	$(PY) -m pip install -q -r requirements.txt
	touch $@

sanitize: $(STAMP)
	$(VENV)/bin/cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DGALG_SANITIZE=ON \
		-DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
		"-DGALG_MODULES=$(subst $() ,;,$(SAN_MODULES))" \
		-DPython_EXECUTABLE=$(abspath $(PY)) -Dpybind11_DIR=$$($(PY) -m pybind11 --cmakedir) >/dev/null
	$(VENV)/bin/cmake --build $(SAN_BUILD)
	$(SAN_ENV) $(PY) -m pytest -q -p no:cacheprovider tests

bench: install
	for script in benchmarks/*.py; do $(PY) $$script || exit 1; done
