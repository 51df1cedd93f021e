// The SPIR-V numbers the renderer reads shader modules by (opcodes, decorations, storage classes, execution models,
// built-ins), as the SPIR-V specification fixes them, in one place for the pipelines, the shader check and its caps.
// It holds numbers only: reading a module is the job of the files that include it.
#pragma once

#include <cstdint>

namespace Orvel3D::Spirv
{

// Gives the fixed SPIR-V numbers that a module reader compares words against. These are the magic
// word a module starts with, opcodes, decorations, image-operand mask bits, storage classes and
// execution models. Each is an inline constexpr, so every including file shares one definition.
// Comments marking the first and last of a group give the bounds for range tests. The opcodes are
// listed by group rather than in numeric order, so the group-operation block (333 to 366) sits
// above OpPhi (245).
inline constexpr uint32_t Magic = 0x07230203u;

// Each instruction's first word holds its word count in the high 16 bits and its opcode in the low
// 16, so these values are matched against the low half of that word.
inline constexpr uint32_t OpUndef = 1;
inline constexpr uint32_t OpString = 7;
inline constexpr uint32_t OpLine = 8;
inline constexpr uint32_t OpExtension = 10;
inline constexpr uint32_t OpExtInstImport = 11;
inline constexpr uint32_t OpExtInst = 12;
// OpEntryPoint's first operand is the execution model, followed by the function id and its name,
// so the ExecutionModel values below are read from that first operand.
inline constexpr uint32_t OpEntryPoint = 15;
inline constexpr uint32_t OpCapability = 17;
inline constexpr uint32_t OpTypeVoid = 19; // the first type declaration
inline constexpr uint32_t OpTypeBool = 20;
inline constexpr uint32_t OpTypeInt = 21;
inline constexpr uint32_t OpTypeFloat = 22;
inline constexpr uint32_t OpTypeVector = 23;
inline constexpr uint32_t OpTypeMatrix = 24;
inline constexpr uint32_t OpTypeImage = 25;
inline constexpr uint32_t OpTypeSampledImage = 27;
inline constexpr uint32_t OpTypeArray = 28;
inline constexpr uint32_t OpTypeRuntimeArray = 29;
inline constexpr uint32_t OpTypeStruct = 30;
inline constexpr uint32_t OpTypePointer = 32;
inline constexpr uint32_t OpTypePipe = 38;     // the last type declaration
inline constexpr uint32_t OpConstantTrue = 41; // the first constant
inline constexpr uint32_t OpConstant = 43;
inline constexpr uint32_t OpConstantComposite = 44;
inline constexpr uint32_t OpConstantNull = 46;
inline constexpr uint32_t OpSpecConstant = 50;
inline constexpr uint32_t OpSpecConstantComposite = 51;
inline constexpr uint32_t OpSpecConstantOp = 52; // the last constant
inline constexpr uint32_t OpFunction = 54;
inline constexpr uint32_t OpFunctionEnd = 56;
inline constexpr uint32_t OpFunctionCall = 57;
inline constexpr uint32_t OpVariable = 59;
inline constexpr uint32_t OpLoad = 61;
inline constexpr uint32_t OpStore = 62;
inline constexpr uint32_t OpCopyMemory = 63;
inline constexpr uint32_t OpAccessChain = 65;
inline constexpr uint32_t OpInBoundsAccessChain = 66;
// OpDecorate carries a target id, a decoration number and that decoration's literals.
// OpMemberDecorate adds a member index after the target, so the same Decoration values are read
// one word later.
inline constexpr uint32_t OpDecorate = 71;
inline constexpr uint32_t OpMemberDecorate = 72;
inline constexpr uint32_t OpGroupDecorate = 74;
inline constexpr uint32_t OpGroupMemberDecorate = 75;
inline constexpr uint32_t OpVectorShuffle = 79;
inline constexpr uint32_t OpCompositeExtract = 81;
inline constexpr uint32_t OpCompositeInsert = 82;
inline constexpr uint32_t OpImageSampleImplicitLod = 87; // the first image instruction with image operands
inline constexpr uint32_t OpImageSampleExplicitLod = 88;
inline constexpr uint32_t OpImageSampleDrefImplicitLod = 89;
inline constexpr uint32_t OpImageSampleDrefExplicitLod = 90;
inline constexpr uint32_t OpImageSampleProjImplicitLod = 91;
inline constexpr uint32_t OpImageSampleProjExplicitLod = 92;
inline constexpr uint32_t OpImageSampleProjDrefImplicitLod = 93;
inline constexpr uint32_t OpImageSampleProjDrefExplicitLod = 94;
inline constexpr uint32_t OpImageFetch = 95;
inline constexpr uint32_t OpImageGather = 96;
inline constexpr uint32_t OpImageDrefGather = 97;
inline constexpr uint32_t OpImageRead = 98;
inline constexpr uint32_t OpImageWrite = 99;            // the last
inline constexpr uint32_t OpGroupNonUniformElect = 333; // the first group operation
inline constexpr uint32_t OpGroupNonUniformQuadBroadcast = 365;
inline constexpr uint32_t OpGroupNonUniformQuadSwap = 366; // the last
inline constexpr uint32_t OpPhi = 245;
inline constexpr uint32_t OpLoopMerge = 246;
inline constexpr uint32_t OpSelectionMerge = 247;
inline constexpr uint32_t OpLabel = 248;
inline constexpr uint32_t OpBranch = 249;
inline constexpr uint32_t OpBranchConditional = 250;
inline constexpr uint32_t OpSwitch = 251;

// Block marks a struct as an interface block: with StorageUniform it is a uniform buffer, and with
// StorageStorageBuffer it is a storage buffer.
inline constexpr uint32_t DecorationBlock = 2;
inline constexpr uint32_t DecorationRowMajor = 4;
inline constexpr uint32_t DecorationColMajor = 5;
inline constexpr uint32_t DecorationArrayStride = 6;
inline constexpr uint32_t DecorationMatrixStride = 7;
inline constexpr uint32_t DecorationBuiltIn = 11;
inline constexpr uint32_t DecorationLocation = 30;
inline constexpr uint32_t DecorationComponent = 31;
inline constexpr uint32_t DecorationIndex = 32;
inline constexpr uint32_t DecorationBinding = 33;
inline constexpr uint32_t DecorationDescriptorSet = 34;
inline constexpr uint32_t DecorationOffset = 35;

// Read as the literal that follows DecorationBuiltIn.
inline constexpr uint32_t BuiltInPointSize = 1;

// Image operands: the bits of the mask, in the order their operands follow it.
inline constexpr uint32_t ImageOperandsBias = 0x1;
// Example: a mask of 0x9 (Bias | ConstOffset) is followed by the bias id and then the offset id.
// Grad puts two ids, the x and y derivatives, in its place.
inline constexpr uint32_t ImageOperandsLod = 0x2;
inline constexpr uint32_t ImageOperandsGrad = 0x4; // two operands
inline constexpr uint32_t ImageOperandsConstOffset = 0x8;
inline constexpr uint32_t ImageOperandsOffset = 0x10;
inline constexpr uint32_t ImageOperandsConstOffsets = 0x20;
inline constexpr uint32_t ImageOperandsSample = 0x40;
inline constexpr uint32_t ImageOperandsMinLod = 0x80;
inline constexpr uint32_t ImageOperandsMakeTexelAvailable = 0x100;
inline constexpr uint32_t ImageOperandsMakeTexelVisible = 0x200;
// A high bit, so its operand still comes after the operands of every lower bit that is set.
inline constexpr uint32_t ImageOperandsOffsets = 0x10000;

// Read from the storage-class operand of OpTypePointer and OpVariable. UniformConstant holds
// opaque objects such as images and samplers.
inline constexpr uint32_t StorageUniformConstant = 0;
inline constexpr uint32_t StorageInput = 1;
inline constexpr uint32_t StorageUniform = 2;
inline constexpr uint32_t StorageOutput = 3;
inline constexpr uint32_t StoragePushConstant = 9;
inline constexpr uint32_t StorageStorageBuffer = 12;

// Only the vertex and fragment models are named here.
inline constexpr uint32_t ExecutionModelVertex = 0;
inline constexpr uint32_t ExecutionModelFragment = 4;

} // namespace Orvel3D::Spirv
