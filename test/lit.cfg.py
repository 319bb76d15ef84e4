# lit configuration of the end-to-end tests: morva-opt runs and the install
# test of the CMake package.
import os
import shlex
import shutil

import lit.formats

config.name = "MORVAScheduling"
config.test_format = lit.formats.ShTest(execute_external=False)
config.suffixes = [".mlir", ".test"]
# Inputs/ holds files that tests read; the consumer project of the install
# test (Install/CMakeLists.txt, main.cpp) is built by install.test, not run.
config.excludes = ["Inputs", "CMakeLists.txt", "lit.cfg.py", "lit.site.cfg.py"]
config.test_source_root = os.path.dirname(__file__)
config.test_exec_root = os.path.join(config.morva_obj_root, "test")

config.environment["PATH"] = os.pathsep.join(
    [config.morva_tools_dir, config.llvm_tools_dir, config.environment.get("PATH", os.environ.get("PATH", ""))]
)
for var in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "HOME", "TMPDIR"):
    if var in os.environ:
        config.environment[var] = os.environ[var]

# A sanitized library can only be linked into a sanitized program, so the
# consumer of the install test is built with the same compiler and flags
# (and build program, which it then need not look for).
consumer_args = ["-DCMAKE_CXX_COMPILER=" + config.cxx_compiler,
                 "-DCMAKE_MAKE_PROGRAM=" + config.cmake_make_program]
if config.sanitizers:
    flags = config.sanitizer_flags.replace(";", " ")
    consumer_args += ["-DCMAKE_CXX_FLAGS=" + flags, "-DCMAKE_EXE_LINKER_FLAGS=" + flags]

# lit substitutes in list order, so a name comes before any name that is a
# prefix of it (%cmake_generator before %cmake).
config.substitutions.append(("%morva_src_root", config.morva_src_root))
config.substitutions.append(("%morva_obj_root", config.morva_obj_root))
config.substitutions.append(("%morva_libdir", config.install_libdir))
config.substitutions.append(("%consumer_cmake_args", " ".join(shlex.quote(a) for a in consumer_args)))
config.substitutions.append(("%cmake_generator", shlex.quote(config.cmake_generator)))
config.substitutions.append(("%cmake", shlex.quote(config.cmake_command)))
config.substitutions.append(("%cxx", config.cxx_compiler))
config.substitutions.append(("%mlir_dir", config.mlir_dir))
# The execution tests: mlir-opt, the runner (mlir-cpu-runner or mlir-runner)
# and the folder of its runtime libraries (libmlir_runner_utils.so,
# libmlir_c_runner_utils.so), all of the release that the build uses. Such
# a test says `REQUIRES: mlir-runner`.
if config.mlir_opt:
    config.substitutions.append(("%mlir_opt", shlex.quote(config.mlir_opt)))
if config.mlir_runner:
    config.substitutions.append(("%mlir_runner", shlex.quote(config.mlir_runner)))
    config.substitutions.append(("%mlir_lib_dir", shlex.quote(config.mlir_lib_dir)))
    config.available_features.add("mlir-runner")
config.substitutions.append(("%python", shlex.quote(config.python_executable)))
if config.sanitizers:
    config.available_features.add("sanitizers")
# The LLVM_DEBUG traces (-debug-only) exist in builds with assertions.
if config.asserts:
    config.available_features.add("asserts")
if config.optimal_modulo:
    config.available_features.add("optimal-modulo")
# Tests that render with Graphviz need its dot program.
if shutil.which("dot", path=config.environment["PATH"]):
    config.available_features.add("dot")
# The report tests load pages in a headless Chromium when one is installed.
config.substitutions.append(("%browser", "%s %s" % (shlex.quote(config.python_executable), shlex.quote(os.path.join(config.morva_src_root, "utils", "headless-browser.py")))))
config.substitutions.append(("%check_report", "%s %s" % (shlex.quote(config.python_executable), shlex.quote(os.path.join(config.test_source_root, "Report", "Inputs", "check-report.py")))))
if any(shutil.which(b, path=config.environment["PATH"]) for b in ("chromium-headless-shell", "chromium", "chromium-browser")):
    config.available_features.add("browser")
