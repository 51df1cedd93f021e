// Bytecode instructions: OPCODE(name, operand bytes, stack effect).
// Some instructions are fusions the compiler makes of common sequences: LOAD_LOCALS pushes two locals;
// SUBSCRIPT_LOCALS subscripts one local with another, and LOAD_LOCAL_SUBSCRIPT pushes a local before doing
// so; the _K operators take their right operand from the constant table; FOR_NEXT ends a for-loop body by
// stepping the sequence and jumping straight back into the body. The _STORE operators are followed by a
// STORE_LOCAL_POP, which they carry out themselves when they compute a number.
#pragma once

#include <cstdint>

#define WREN_OPCODES(OP) \
  OP(CONSTANT, 2, 1) \
  OP(NULL, 0, 1) \
  OP(FALSE, 0, 1) \
  OP(TRUE, 0, 1) \
  OP(LOAD_LOCAL_0, 0, 1) \
  OP(LOAD_LOCAL_1, 0, 1) \
  OP(LOAD_LOCAL_2, 0, 1) \
  OP(LOAD_LOCAL_3, 0, 1) \
  OP(LOAD_LOCAL_4, 0, 1) \
  OP(LOAD_LOCAL_5, 0, 1) \
  OP(LOAD_LOCAL_6, 0, 1) \
  OP(LOAD_LOCAL_7, 0, 1) \
  OP(LOAD_LOCAL_8, 0, 1) \
  OP(LOAD_LOCAL, 1, 1) \
  OP(LOAD_LOCALS, 2, 2) \
  OP(STORE_LOCAL, 1, 0) \
  OP(LOAD_UPVALUE, 1, 1) \
  OP(STORE_UPVALUE, 1, 0) \
  OP(LOAD_MODULE_VAR, 2, 1) \
  OP(STORE_MODULE_VAR, 2, 0) \
  OP(LOAD_FIELD_THIS, 1, 1) \
  OP(STORE_FIELD_THIS, 1, 0) \
  OP(LOAD_FIELD, 1, 0) \
  OP(STORE_FIELD, 1, -1) \
  OP(POP, 0, -1) \
  OP(STORE_LOCAL_POP, 1, -1) \
  OP(STORE_MODULE_VAR_POP, 2, -1) \
  OP(STORE_FIELD_THIS_POP, 1, -1) \
  OP(CALL_0, 2, 0) \
  OP(CALL_1, 2, -1) \
  OP(CALL_2, 2, -2) \
  OP(CALL_3, 2, -3) \
  OP(CALL_4, 2, -4) \
  OP(CALL_5, 2, -5) \
  OP(CALL_6, 2, -6) \
  OP(CALL_7, 2, -7) \
  OP(CALL_8, 2, -8) \
  OP(CALL_9, 2, -9) \
  OP(CALL_10, 2, -10) \
  OP(CALL_11, 2, -11) \
  OP(CALL_12, 2, -12) \
  OP(CALL_13, 2, -13) \
  OP(CALL_14, 2, -14) \
  OP(CALL_15, 2, -15) \
  OP(CALL_16, 2, -16) \
  OP(ADD, 2, -1) \
  OP(SUB, 2, -1) \
  OP(MUL, 2, -1) \
  OP(DIV, 2, -1) \
  OP(MOD, 2, -1) \
  OP(LT, 2, -1) \
  OP(GT, 2, -1) \
  OP(LTE, 2, -1) \
  OP(GTE, 2, -1) \
  OP(EQ, 2, -1) \
  OP(NEQ, 2, -1) \
  OP(SUBSCRIPT, 2, -1) \
  OP(SUBSCRIPT_LOCALS, 2, 1) \
  OP(LOAD_LOCAL_SUBSCRIPT, 3, 2) \
  OP(ADD_K, 2, 0) \
  OP(SUB_K, 2, 0) \
  OP(MUL_K, 2, 0) \
  OP(DIV_K, 2, 0) \
  OP(MOD_K, 2, 0) \
  OP(LT_K, 2, 0) \
  OP(GT_K, 2, 0) \
  OP(LTE_K, 2, 0) \
  OP(GTE_K, 2, 0) \
  OP(EQ_K, 2, 0) \
  OP(NEQ_K, 2, 0) \
  OP(ADD_STORE, 2, -1) \
  OP(SUB_STORE, 2, -1) \
  OP(MUL_STORE, 2, -1) \
  OP(ADD_K_STORE, 2, 0) \
  OP(SUB_K_STORE, 2, 0) \
  OP(MUL_K_STORE, 2, 0) \
  OP(SUPER_0, 4, 0) \
  OP(SUPER_1, 4, -1) \
  OP(SUPER_2, 4, -2) \
  OP(SUPER_3, 4, -3) \
  OP(SUPER_4, 4, -4) \
  OP(SUPER_5, 4, -5) \
  OP(SUPER_6, 4, -6) \
  OP(SUPER_7, 4, -7) \
  OP(SUPER_8, 4, -8) \
  OP(SUPER_9, 4, -9) \
  OP(SUPER_10, 4, -10) \
  OP(SUPER_11, 4, -11) \
  OP(SUPER_12, 4, -12) \
  OP(SUPER_13, 4, -13) \
  OP(SUPER_14, 4, -14) \
  OP(SUPER_15, 4, -15) \
  OP(SUPER_16, 4, -16) \
  OP(JUMP, 2, 0) \
  OP(FOR_FAST, 6, 0) \
  OP(FOR_NEXT, 4, -1) \
  OP(LOOP, 2, 0) \
  OP(JUMP_IF, 2, -1) \
  OP(AND, 2, -1) \
  OP(OR, 2, -1) \
  OP(CLOSE_UPVALUE, 0, -1) \
  OP(RETURN, 0, 0) \
  OP(CLOSURE, -1, 1) \
  OP(CONSTRUCT, 0, 0) \
  OP(FOREIGN_CONSTRUCT, 0, 0) \
  OP(CLASS, 1, -1) \
  OP(FOREIGN_CLASS, 0, -1) \
  OP(END_CLASS, 0, -2) \
  OP(METHOD_INSTANCE, 2, -2) \
  OP(METHOD_STATIC, 2, -2) \
  OP(END_MODULE, 0, 1) \
  OP(IMPORT_MODULE, 2, 1) \
  OP(IMPORT_VARIABLE, 2, 1) \
  OP(END, 0, 0)

enum Code : uint8_t {
#define WREN_OP_ENUM(name, bytes, effect) CODE_##name,
  WREN_OPCODES(WREN_OP_ENUM)
#undef WREN_OP_ENUM
};
