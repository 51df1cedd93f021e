// The optional modules "meta" and "random" that the VM provides when the host's loader has none.
#include "wren_vm_internal.h"

const char* WrenBuiltinModuleSource(const char*) { return nullptr; }

WrenForeignClassMethods WrenBuiltinForeignClass(WrenVM*, const char*, const char*) {
  return WrenForeignClassMethods{nullptr, nullptr};
}

WrenForeignMethodFn WrenBuiltinForeignMethod(WrenVM*, const char*, const char*, bool, const char*) {
  return nullptr;
}
