# make demo   set up .venv, build and install the modules, run the example
# make test   the same set-up, then every test, including the sanitizer run
# make bench  run the benchmarks
# make cpptest  build and run the C++ unit tests (with the sanitizers)
# make numpy-floor  test the built wheel with the lowest NumPy it accepts
VENV := .venv
PY := $(VENV)/bin/python
STAMP := $(VENV)/.requirements-installed

# Sanitizer run: these modules are rebuilt with AddressSanitizer and
# UndefinedBehaviorSanitizer and their tests run against that build: the
# decoder, the integer module, and two double modules: G(2,0), the cheapest,
# and G(3,0), the smallest that takes the dense product path. The C++ runtime is preloaded after the
# sanitizer runtime: the interpreter does not link it, and without it the
# sanitizer cannot forward a thrown C++ exception.
SAN_BUILD := build-sanitize
SAN_MODULES := galg_g30_integer galg_g20_real galg_g30_real pixunpack
SAN_ENV := LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libstdc++.so)" \
	ASAN_OPTIONS=detect_leaks=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 PYTHONPATH=$(SAN_BUILD) \
	GALG_SANITIZED=1 GALG_TEST_MODULES="$(SAN_MODULES)"

CPP_BUILD := build-cpptest

# Lowest-NumPy run: the wheel of the build that install made is installed into
# a fresh Python 3.13 environment holding only the NumPy pinned in
# requirements-numpy-floor.txt and pytest with the pins of requirements.txt,
# and the tests that hand arrays or NumPy scalars to the modules run there.
# Patterns, so that such test files are picked up when they are added.
FLOOR_DIR := build-numpy-floor
FLOOR_PY := $(FLOOR_DIR)/venv/bin/python
FLOOR_TESTS := $(sort $(wildcard tests/test_conversion.py tests/test_*matri*.py tests/test_*tensor*.py))
FLOOR_TEST_PINS := pytest iniconfig pluggy packaging Pygments

.PHONY: demo test check sanitize cpptest bench install numpy-floor

demo: install
	$(PY) examples/demo.py

test: check numpy-floor sanitize cpptest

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

numpy-floor: install
	rm -rf $(FLOOR_DIR)
	$(PY) -m pip wheel -q --no-build-isolation --no-deps -w $(FLOOR_DIR)/wheel .
	scripts/setup-venv $(FLOOR_DIR)/venv
	$(FLOOR_PY) -m pip install -q -r requirements-numpy-floor.txt \
		$$(grep -E '^($(subst $() ,|,$(FLOOR_TEST_PINS)))==' requirements.txt)
	$(FLOOR_PY) -m pip install -q --no-deps $(FLOOR_DIR)/wheel/*.whl
	$(FLOOR_PY) -m pip check
	$(FLOOR_PY) scripts/check-numpy-floor requirements-numpy-floor.txt
	test -n "$(FLOOR_TESTS)"
	$(FLOOR_DIR)/venv/bin/pytest -q -p no:cacheprovider $(FLOOR_TESTS)

# The library's C++ unit tests, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; only the test executables are built.
cpptest: $(STAMP)
	$(VENV)/bin/cmake -S . -B $(CPP_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DGALG_SANITIZE=ON \
		-DGALG_CPP_TESTS=ON -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
		-DPython_EXECUTABLE=$(abspath $(PY)) -Dpybind11_DIR=$$($(PY) -m pybind11 --cmakedir) >/dev/null
	$(VENV)/bin/cmake --build $(CPP_BUILD) --target galg_cpp_tests galg_cpp_solver_tests galg_cpp_product_tests \
		galg_cpp_piz_tests
	$(CPP_BUILD)/galg_cpp_tests
	$(CPP_BUILD)/galg_cpp_solver_tests
	$(CPP_BUILD)/galg_cpp_product_tests
	$(CPP_BUILD)/galg_cpp_piz_tests

bench: install
	for script in benchmarks/*.py; do $(PY) $$script || exit 1; done
