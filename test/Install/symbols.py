"""Symbol checks of the shared libraries and of the programs that link them.

  symbols.py exports LIB
      Prints every symbol that LIB exports, one per line, demangled, as
      "api: NAME" when the public headers declare it and "internal: NAME"
      otherwise; fails when there is an internal one.

  symbols.py one-copy PROGRAM
      Fails when a library that PROGRAM loads is present twice in the
      process: when PROGRAM, or another library of this project that it
      loads, defines a symbol that libMLIR, libLLVM or a libMORVA* library
      exports (as linking MLIR's static libraries beside the shared one, or a
      library's static twin beside the library, does). Inline functions and
      template instantiations, which every object may carry, do not count.
"""
import os
import re
import shutil
import subprocess
import sys

NM = shutil.which("llvm-nm") or "nm"

# Kinds of the declarations that a class exports besides its members.
CLASS_PREFIXES = ("vtable for ", "VTT for ", "typeinfo for ", "typeinfo name for ",
                  "virtual thunk to ", "non-virtual thunk to ")
PUBLIC_SPECIALISATIONS = ("llvm::DenseMapInfo<morva::scheduling::",)
# Symbols that the linker defines in every shared object.
LINKER_SYMBOLS = {"_edata", "_end", "__bss_start", "_init", "_fini"}


def defined_symbols(path, dynamic, demangle):
    """(type letter, name) of the symbols that `path` defines."""
    args = [NM, "--defined-only", "--format=posix"]
    if dynamic:
        args.append("-D")
    if demangle:
        args.append("-C")
    out = subprocess.run(args + [path], check=True, capture_output=True,
                         text=True).stdout
    symbols = []
    for line in out.splitlines():
        # POSIX format: NAME TYPE VALUE [SIZE]; a demangled name has spaces.
        match = re.match(r"^(.*) ([A-Za-z]) [0-9a-fA-F]*( [0-9a-fA-F]+)?$", line)
        if match:
            symbols.append((match.group(2), match.group(1)))
    return symbols


def is_public(name):
    for prefix in CLASS_PREFIXES:
        if name.startswith(prefix):
            name = name[len(prefix):]
    if "(anonymous namespace)" in name:
        return False
    if name.startswith(PUBLIC_SPECIALISATIONS):
        return True
    if name.startswith("morva::scheduling::detail::"):
        return False
    return name.startswith("morva::scheduling::")


def list_exports(lib):
    names = sorted({name for _, name in defined_symbols(lib, True, True)
                    if name not in LINKER_SYMBOLS})
    internal = 0
    for name in names:
        public = is_public(name)
        internal += not public
        print(("api: " if public else "internal: ") + name)
    return 1 if internal else 0


def loaded_libraries(program):
    """Paths of the shared libraries that the loader maps for `program`."""
    out = subprocess.run(["ldd", program], check=True, capture_output=True,
                         text=True).stdout
    return re.findall(r"=> (/\S+)", out)


def copy_relocated(path):
    """Names of the symbols that `path` holds as copies of a library's data.

    A program that reads a library's variable directly gets a copy of it
    that the loader makes the only one: the library uses it too."""
    objdump = shutil.which("llvm-objdump") or "objdump"
    out = subprocess.run([objdump, "-R", path], check=True,
                         capture_output=True, text=True).stdout
    return {line.split()[-1].split("@")[0] for line in out.splitlines()
            if "_COPY" in line}


def strong(symbols):
    # Upper-case letters other than W and V (weak) are strong definitions;
    # u (unique global) marks template static members, which may repeat.
    return {name for kind, name in symbols
            if kind.isupper() and kind not in "WV" and name not in LINKER_SYMBOLS}


def check_one_copy(program):
    libs = loaded_libraries(program)
    owners = [lib for lib in libs
              if re.match(r"lib(MLIR|LLVM|MORVA\w*)\.so", os.path.basename(lib))]
    names = [os.path.basename(lib) for lib in owners]
    for name in sorted(set(names)):
        if names.count(name) > 1:
            print(f"{name} is loaded {names.count(name)} times")
            return 1
    if not any(name.startswith("libMLIR.so") for name in names):
        print(f"{program} does not load libMLIR.so")
        return 1
    # The objects that must not define what one of the owners exports:
    # the program and the project's libraries.
    holders = [program] + [lib for lib in owners
                           if os.path.basename(lib).startswith("libMORVA")]
    holder_symbols = {h: (strong(defined_symbols(h, False, False)) |
                          strong(defined_symbols(h, True, False))) -
                         copy_relocated(h) for h in holders}
    failed = False
    for owner in owners:
        exported = strong(defined_symbols(owner, True, False))
        for holder in holders:
            if holder == owner:
                continue
            twice = sorted(exported & holder_symbols[holder])
            if twice:
                failed = True
                print(f"{holder} defines {len(twice)} symbols of "
                      f"{os.path.basename(owner)}, e.g. {twice[0]}")
    if failed:
        return 1
    print("one copy of " + ", ".join(sorted(names)))
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("exports", "one-copy"):
        sys.exit(__doc__)
    if sys.argv[1] == "exports":
        return list_exports(sys.argv[2])
    return check_one_copy(sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
