//===- Export.h - Interface of the shared libraries -------------*- C++ -*-===//
//
// `MORVA_EXPORT` marks a class or function of the public headers as part of
// the interface of the libMORVA* shared library that defines it. The
// libraries are compiled with hidden visibility, so whatever is not marked
// (their internals, the template instantiations and inline functions they
// emit) stays out of their dynamic symbol tables. A marked class exports its
// out-of-line members, its vtable and its typeinfo, so that a client can
// derive from it and `dynamic_cast` to it.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_EXPORT_H
#define SCHEDULING_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define MORVA_EXPORT __attribute__((visibility("default")))
#else
#define MORVA_EXPORT
#endif

#endif // SCHEDULING_EXPORT_H
