// Hooks shared between the interpreter, the core library and the built-in modules.
#pragma once

#include "wren_value.h"

WrenInterpretResult WrenRunInterpreter(WrenVM* vm, ObjFiber* fiber);
bool WrenCallClosure(WrenVM* vm, ObjFiber* fiber, ObjClosure* closure, int numArgs);
ObjClosure* WrenCompileInModule(WrenVM* vm, Value name, const char* source, bool isExpression, bool printErrors);
void WrenPrintStackTrace(WrenVM* vm, ObjFiber* fiber);
WrenHandle* WrenMakeHandle(WrenVM* vm, Value value);

// Built-in optional modules ("meta", "random"): their source, foreign classes and methods.
const char* WrenBuiltinModuleSource(const char* name);
WrenForeignClassMethods WrenBuiltinForeignClass(WrenVM* vm, const char* module, const char* className);
WrenForeignMethodFn WrenBuiltinForeignMethod(WrenVM* vm, const char* module, const char* className, bool isStatic,
                                             const char* signature);
