// The coding table of the shader blob format: one row per SPIR-V opcode
// 0-330. A blob can only be decoded with the table it was encoded with, so
// this table is part of the format and must not change. The first two
// columns follow the SPIR-V grammar (the instruction has a Result <id> /
// a Result Type); the third counts the leading id operands that are coded
// relative to the newest result id; the fourth says whether the remaining
// operands are varints (small numbers, enums, ids) or raw words (strings and
// literal numbers of the type's width).
// Row 13 (unassigned in SPIR-V) is the packed vector shuffle and copies the
// first three columns of row 79.
#include "codecs/shaderblob/opcode_table.h"

namespace engine {

const OpcodeCodingRow OpcodeCodingTable[OpcodeCodingRowCount] = {
    {0, 0, 0, 1},  // 0 OpNop
    {1, 1, 0, 1},  // 1 OpUndef
    {0, 0, 0, 0},  // 2 OpSourceContinued
    {0, 0, 0, 0},  // 3 OpSource
    {0, 0, 0, 0},  // 4 OpSourceExtension
    {0, 0, 1, 0},  // 5 OpName
    {0, 0, 1, 0},  // 6 OpMemberName
    {1, 0, 0, 0},  // 7 OpString
    {0, 0, 1, 1},  // 8 OpLine
    {0, 0, 0, 0},  // 9 -
    {0, 0, 0, 0},  // 10 OpExtension
    {1, 0, 0, 0},  // 11 OpExtInstImport
    {1, 1, 1, 1},  // 12 OpExtInst
    {1, 1, 2, 1},  // 13 packed shuffle
    {0, 0, 0, 1},  // 14 OpMemoryModel
    {0, 0, 0, 0},  // 15 OpEntryPoint
    {0, 0, 1, 1},  // 16 OpExecutionMode
    {0, 0, 0, 1},  // 17 OpCapability
    {0, 0, 0, 0},  // 18 -
    {1, 0, 0, 1},  // 19 OpTypeVoid
    {1, 0, 0, 1},  // 20 OpTypeBool
    {1, 0, 0, 1},  // 21 OpTypeInt
    {1, 0, 0, 1},  // 22 OpTypeFloat
    {1, 0, 1, 1},  // 23 OpTypeVector
    {1, 0, 1, 1},  // 24 OpTypeMatrix
    {1, 0, 1, 1},  // 25 OpTypeImage
    {1, 0, 0, 1},  // 26 OpTypeSampler
    {1, 0, 1, 1},  // 27 OpTypeSampledImage
    {1, 0, 2, 1},  // 28 OpTypeArray
    {1, 0, 1, 1},  // 29 OpTypeRuntimeArray
    {1, 0, 0, 1},  // 30 OpTypeStruct
    {1, 0, 0, 0},  // 31 OpTypeOpaque
    {1, 0, 0, 1},  // 32 OpTypePointer
    {1, 0, 1, 1},  // 33 OpTypeFunction
    {1, 0, 0, 1},  // 34 OpTypeEvent
    {1, 0, 0, 1},  // 35 OpTypeDeviceEvent
    {1, 0, 0, 1},  // 36 OpTypeReserveId
    {1, 0, 0, 1},  // 37 OpTypeQueue
    {1, 0, 0, 1},  // 38 OpTypePipe
    {0, 0, 1, 1},  // 39 OpTypeForwardPointer
    {0, 0, 0, 0},  // 40 -
    {1, 1, 0, 1},  // 41 OpConstantTrue
    {1, 1, 0, 1},  // 42 OpConstantFalse
    {1, 1, 0, 0},  // 43 OpConstant
    {1, 1, 0, 1},  // 44 OpConstantComposite
    {1, 1, 0, 1},  // 45 OpConstantSampler
    {1, 1, 0, 1},  // 46 OpConstantNull
    {0, 0, 0, 0},  // 47 -
    {1, 1, 0, 1},  // 48 OpSpecConstantTrue
    {1, 1, 0, 1},  // 49 OpSpecConstantFalse
    {1, 1, 0, 0},  // 50 OpSpecConstant
    {1, 1, 0, 1},  // 51 OpSpecConstantComposite
    {1, 1, 0, 1},  // 52 OpSpecConstantOp
    {0, 0, 0, 0},  // 53 -
    {1, 1, 0, 1},  // 54 OpFunction
    {1, 1, 0, 1},  // 55 OpFunctionParameter
    {0, 0, 0, 1},  // 56 OpFunctionEnd
    {1, 1, 1, 1},  // 57 OpFunctionCall
    {0, 0, 0, 0},  // 58 -
    {1, 1, 0, 1},  // 59 OpVariable
    {1, 1, 3, 1},  // 60 OpImageTexelPointer
    {1, 1, 1, 1},  // 61 OpLoad
    {0, 0, 2, 1},  // 62 OpStore
    {0, 0, 2, 1},  // 63 OpCopyMemory
    {0, 0, 3, 1},  // 64 OpCopyMemorySized
    {1, 1, 1, 1},  // 65 OpAccessChain
    {1, 1, 1, 1},  // 66 OpInBoundsAccessChain
    {1, 1, 2, 1},  // 67 OpPtrAccessChain
    {1, 1, 1, 1},  // 68 OpArrayLength
    {1, 1, 1, 1},  // 69 OpGenericPtrMemSemantics
    {1, 1, 2, 1},  // 70 OpInBoundsPtrAccessChain
    {0, 0, 0, 1},  // 71 OpDecorate
    {0, 0, 0, 1},  // 72 OpMemberDecorate
    {1, 0, 0, 1},  // 73 OpDecorationGroup
    {0, 0, 1, 1},  // 74 OpGroupDecorate
    {0, 0, 1, 1},  // 75 OpGroupMemberDecorate
    {0, 0, 0, 0},  // 76 -
    {1, 1, 2, 1},  // 77 OpVectorExtractDynamic
    {1, 1, 3, 1},  // 78 OpVectorInsertDynamic
    {1, 1, 2, 1},  // 79 OpVectorShuffle
    {1, 1, 0, 1},  // 80 OpCompositeConstruct
    {1, 1, 1, 1},  // 81 OpCompositeExtract
    {1, 1, 2, 1},  // 82 OpCompositeInsert
    {1, 1, 1, 1},  // 83 OpCopyObject
    {1, 1, 1, 1},  // 84 OpTranspose
    {0, 0, 0, 0},  // 85 -
    {1, 1, 2, 1},  // 86 OpSampledImage
    {1, 1, 2, 1},  // 87 OpImageSampleImplicitLod
    {1, 1, 2, 1},  // 88 OpImageSampleExplicitLod
    {1, 1, 3, 1},  // 89 OpImageSampleDrefImplicitLod
    {1, 1, 3, 1},  // 90 OpImageSampleDrefExplicitLod
    {1, 1, 2, 1},  // 91 OpImageSampleProjImplicitLod
    {1, 1, 2, 1},  // 92 OpImageSampleProjExplicitLod
    {1, 1, 3, 1},  // 93 OpImageSampleProjDrefImplicitLod
    {1, 1, 3, 1},  // 94 OpImageSampleProjDrefExplicitLod
    {1, 1, 2, 1},  // 95 OpImageFetch
    {1, 1, 3, 1},  // 96 OpImageGather
    {1, 1, 3, 1},  // 97 OpImageDrefGather
    {1, 1, 2, 1},  // 98 OpImageRead
    {0, 0, 3, 1},  // 99 OpImageWrite
    {1, 1, 1, 1},  // 100 OpImage
    {1, 1, 1, 1},  // 101 OpImageQueryFormat
    {1, 1, 1, 1},  // 102 OpImageQueryOrder
    {1, 1, 2, 1},  // 103 OpImageQuerySizeLod
    {1, 1, 1, 1},  // 104 OpImageQuerySize
    {1, 1, 2, 1},  // 105 OpImageQueryLod
    {1, 1, 1, 1},  // 106 OpImageQueryLevels
    {1, 1, 1, 1},  // 107 OpImageQuerySamples
    {0, 0, 0, 0},  // 108 -
    {1, 1, 1, 1},  // 109 OpConvertFToU
    {1, 1, 1, 1},  // 110 OpConvertFToS
    {1, 1, 1, 1},  // 111 OpConvertSToF
    {1, 1, 1, 1},  // 112 OpConvertUToF
    {1, 1, 1, 1},  // 113 OpUConvert
    {1, 1, 1, 1},  // 114 OpSConvert
    {1, 1, 1, 1},  // 115 OpFConvert
    {1, 1, 1, 1},  // 116 OpQuantizeToF16
    {1, 1, 1, 1},  // 117 OpConvertPtrToU
    {1, 1, 1, 1},  // 118 OpSatConvertSToU
    {1, 1, 1, 1},  // 119 OpSatConvertUToS
    {1, 1, 1, 1},  // 120 OpConvertUToPtr
    {1, 1, 1, 1},  // 121 OpPtrCastToGeneric
    {1, 1, 1, 1},  // 122 OpGenericCastToPtr
    {1, 1, 1, 1},  // 123 OpGenericCastToPtrExplicit
    {1, 1, 1, 1},  // 124 OpBitcast
    {0, 0, 0, 0},  // 125 -
    {1, 1, 1, 1},  // 126 OpSNegate
    {1, 1, 1, 1},  // 127 OpFNegate
    {1, 1, 2, 1},  // 128 OpIAdd
    {1, 1, 2, 1},  // 129 OpFAdd
    {1, 1, 2, 1},  // 130 OpISub
    {1, 1, 2, 1},  // 131 OpFSub
    {1, 1, 2, 1},  // 132 OpIMul
    {1, 1, 2, 1},  // 133 OpFMul
    {1, 1, 2, 1},  // 134 OpUDiv
    {1, 1, 2, 1},  // 135 OpSDiv
    {1, 1, 2, 1},  // 136 OpFDiv
    {1, 1, 2, 1},  // 137 OpUMod
    {1, 1, 2, 1},  // 138 OpSRem
    {1, 1, 2, 1},  // 139 OpSMod
    {1, 1, 2, 1},  // 140 OpFRem
    {1, 1, 2, 1},  // 141 OpFMod
    {1, 1, 2, 1},  // 142 OpVectorTimesScalar
    {1, 1, 2, 1},  // 143 OpMatrixTimesScalar
    {1, 1, 2, 1},  // 144 OpVectorTimesMatrix
    {1, 1, 2, 1},  // 145 OpMatrixTimesVector
    {1, 1, 2, 1},  // 146 OpMatrixTimesMatrix
    {1, 1, 2, 1},  // 147 OpOuterProduct
    {1, 1, 2, 1},  // 148 OpDot
    {1, 1, 2, 1},  // 149 OpIAddCarry
    {1, 1, 2, 1},  // 150 OpISubBorrow
    {1, 1, 2, 1},  // 151 OpUMulExtended
    {1, 1, 2, 1},  // 152 OpSMulExtended
    {0, 0, 0, 0},  // 153 -
    {1, 1, 1, 1},  // 154 OpAny
    {1, 1, 1, 1},  // 155 OpAll
    {1, 1, 1, 1},  // 156 OpIsNan
    {1, 1, 1, 1},  // 157 OpIsInf
    {1, 1, 1, 1},  // 158 OpIsFinite
    {1, 1, 1, 1},  // 159 OpIsNormal
    {1, 1, 1, 1},  // 160 OpSignBitSet
    {1, 1, 2, 1},  // 161 OpLessOrGreater
    {1, 1, 2, 1},  // 162 OpOrdered
    {1, 1, 2, 1},  // 163 OpUnordered
    {1, 1, 2, 1},  // 164 OpLogicalEqual
    {1, 1, 2, 1},  // 165 OpLogicalNotEqual
    {1, 1, 2, 1},  // 166 OpLogicalOr
    {1, 1, 2, 1},  // 167 OpLogicalAnd
    {1, 1, 1, 1},  // 168 OpLogicalNot
    {1, 1, 3, 1},  // 169 OpSelect
    {1, 1, 2, 1},  // 170 OpIEqual
    {1, 1, 2, 1},  // 171 OpINotEqual
    {1, 1, 2, 1},  // 172 OpUGreaterThan
    {1, 1, 2, 1},  // 173 OpSGreaterThan
    {1, 1, 2, 1},  // 174 OpUGreaterThanEqual
    {1, 1, 2, 1},  // 175 OpSGreaterThanEqual
    {1, 1, 2, 1},  // 176 OpULessThan
    {1, 1, 2, 1},  // 177 OpSLessThan
    {1, 1, 2, 1},  // 178 OpULessThanEqual
    {1, 1, 2, 1},  // 179 OpSLessThanEqual
    {1, 1, 2, 1},  // 180 OpFOrdEqual
    {1, 1, 2, 1},  // 181 OpFUnordEqual
    {1, 1, 2, 1},  // 182 OpFOrdNotEqual
    {1, 1, 2, 1},  // 183 OpFUnordNotEqual
    {1, 1, 2, 1},  // 184 OpFOrdLessThan
    {1, 1, 2, 1},  // 185 OpFUnordLessThan
    {1, 1, 2, 1},  // 186 OpFOrdGreaterThan
    {1, 1, 2, 1},  // 187 OpFUnordGreaterThan
    {1, 1, 2, 1},  // 188 OpFOrdLessThanEqual
    {1, 1, 2, 1},  // 189 OpFUnordLessThanEqual
    {1, 1, 2, 1},  // 190 OpFOrdGreaterThanEqual
    {1, 1, 2, 1},  // 191 OpFUnordGreaterThanEqual
    {0, 0, 0, 0},  // 192 -
    {0, 0, 0, 0},  // 193 -
    {1, 1, 2, 1},  // 194 OpShiftRightLogical
    {1, 1, 2, 1},  // 195 OpShiftRightArithmetic
    {1, 1, 2, 1},  // 196 OpShiftLeftLogical
    {1, 1, 2, 1},  // 197 OpBitwiseOr
    {1, 1, 2, 1},  // 198 OpBitwiseXor
    {1, 1, 2, 1},  // 199 OpBitwiseAnd
    {1, 1, 1, 1},  // 200 OpNot
    {1, 1, 4, 1},  // 201 OpBitFieldInsert
    {1, 1, 3, 1},  // 202 OpBitFieldSExtract
    {1, 1, 3, 1},  // 203 OpBitFieldUExtract
    {1, 1, 1, 1},  // 204 OpBitReverse
    {1, 1, 1, 1},  // 205 OpBitCount
    {0, 0, 0, 0},  // 206 -
    {1, 1, 1, 1},  // 207 OpDPdx
    {1, 1, 1, 1},  // 208 OpDPdy
    {1, 1, 1, 1},  // 209 OpFwidth
    {1, 1, 1, 1},  // 210 OpDPdxFine
    {1, 1, 1, 1},  // 211 OpDPdyFine
    {1, 1, 1, 1},  // 212 OpFwidthFine
    {1, 1, 1, 1},  // 213 OpDPdxCoarse
    {1, 1, 1, 1},  // 214 OpDPdyCoarse
    {1, 1, 1, 1},  // 215 OpFwidthCoarse
    {0, 0, 0, 0},  // 216 -
    {0, 0, 0, 0},  // 217 -
    {0, 0, 0, 1},  // 218 OpEmitVertex
    {0, 0, 0, 1},  // 219 OpEndPrimitive
    {0, 0, 1, 1},  // 220 OpEmitStreamVertex
    {0, 0, 1, 1},  // 221 OpEndStreamPrimitive
    {0, 0, 0, 0},  // 222 -
    {0, 0, 0, 0},  // 223 -
    {0, 0, 0, 1},  // 224 OpControlBarrier
    {0, 0, 0, 1},  // 225 OpMemoryBarrier
    {0, 0, 0, 0},  // 226 -
    {1, 1, 1, 1},  // 227 OpAtomicLoad
    {0, 0, 1, 1},  // 228 OpAtomicStore
    {1, 1, 1, 1},  // 229 OpAtomicExchange
    {1, 1, 1, 1},  // 230 OpAtomicCompareExchange
    {1, 1, 1, 1},  // 231 OpAtomicCompareExchangeWeak
    {1, 1, 1, 1},  // 232 OpAtomicIIncrement
    {1, 1, 1, 1},  // 233 OpAtomicIDecrement
    {1, 1, 1, 1},  // 234 OpAtomicIAdd
    {1, 1, 1, 1},  // 235 OpAtomicISub
    {1, 1, 1, 1},  // 236 OpAtomicSMin
    {1, 1, 1, 1},  // 237 OpAtomicUMin
    {1, 1, 1, 1},  // 238 OpAtomicSMax
    {1, 1, 1, 1},  // 239 OpAtomicUMax
    {1, 1, 1, 1},  // 240 OpAtomicAnd
    {1, 1, 1, 1},  // 241 OpAtomicOr
    {1, 1, 1, 1},  // 242 OpAtomicXor
    {0, 0, 0, 0},  // 243 -
    {0, 0, 0, 0},  // 244 -
    {1, 1, 0, 1},  // 245 OpPhi
    {0, 0, 2, 1},  // 246 OpLoopMerge
    {0, 0, 1, 1},  // 247 OpSelectionMerge
    {1, 0, 0, 1},  // 248 OpLabel
    {0, 0, 1, 1},  // 249 OpBranch
    {0, 0, 3, 1},  // 250 OpBranchConditional
    {0, 0, 2, 1},  // 251 OpSwitch
    {0, 0, 0, 1},  // 252 OpKill
    {0, 0, 0, 1},  // 253 OpReturn
    {0, 0, 1, 1},  // 254 OpReturnValue
    {0, 0, 0, 1},  // 255 OpUnreachable
    {0, 0, 1, 1},  // 256 OpLifetimeStart
    {0, 0, 1, 1},  // 257 OpLifetimeStop
    {0, 0, 0, 0},  // 258 -
    {1, 1, 0, 1},  // 259 OpGroupAsyncCopy
    {0, 0, 0, 1},  // 260 OpGroupWaitEvents
    {1, 1, 0, 1},  // 261 OpGroupAll
    {1, 1, 0, 1},  // 262 OpGroupAny
    {1, 1, 0, 1},  // 263 OpGroupBroadcast
    {1, 1, 0, 1},  // 264 OpGroupIAdd
    {1, 1, 0, 1},  // 265 OpGroupFAdd
    {1, 1, 0, 1},  // 266 OpGroupFMin
    {1, 1, 0, 1},  // 267 OpGroupUMin
    {1, 1, 0, 1},  // 268 OpGroupSMin
    {1, 1, 0, 1},  // 269 OpGroupFMax
    {1, 1, 0, 1},  // 270 OpGroupUMax
    {1, 1, 0, 1},  // 271 OpGroupSMax
    {0, 0, 0, 0},  // 272 -
    {0, 0, 0, 0},  // 273 -
    {1, 1, 4, 1},  // 274 OpReadPipe
    {1, 1, 4, 1},  // 275 OpWritePipe
    {1, 1, 4, 1},  // 276 OpReservedReadPipe
    {1, 1, 4, 1},  // 277 OpReservedWritePipe
    {1, 1, 4, 1},  // 278 OpReserveReadPipePackets
    {1, 1, 4, 1},  // 279 OpReserveWritePipePackets
    {0, 0, 4, 1},  // 280 OpCommitReadPipe
    {0, 0, 4, 1},  // 281 OpCommitWritePipe
    {1, 1, 1, 1},  // 282 OpIsValidReserveId
    {1, 1, 3, 1},  // 283 OpGetNumPipePackets
    {1, 1, 3, 1},  // 284 OpGetMaxPipePackets
    {1, 1, 0, 1},  // 285 OpGroupReserveReadPipePackets
    {1, 1, 0, 1},  // 286 OpGroupReserveWritePipePackets
    {0, 0, 0, 1},  // 287 OpGroupCommitReadPipe
    {0, 0, 0, 1},  // 288 OpGroupCommitWritePipe
    {0, 0, 0, 0},  // 289 -
    {0, 0, 0, 0},  // 290 -
    {1, 1, 4, 1},  // 291 OpEnqueueMarker
    {1, 1, 4, 1},  // 292 OpEnqueueKernel
    {1, 1, 4, 1},  // 293 OpGetKernelNDrangeSubGroupCount
    {1, 1, 4, 1},  // 294 OpGetKernelNDrangeMaxSubGroupSize
    {1, 1, 4, 1},  // 295 OpGetKernelWorkGroupSize
    {1, 1, 4, 1},  // 296 OpGetKernelPreferredWorkGroupSizeMultiple
    {0, 0, 1, 1},  // 297 OpRetainEvent
    {0, 0, 1, 1},  // 298 OpReleaseEvent
    {1, 1, 0, 1},  // 299 OpCreateUserEvent
    {1, 1, 1, 1},  // 300 OpIsValidEvent
    {0, 0, 2, 1},  // 301 OpSetUserEventStatus
    {0, 0, 3, 1},  // 302 OpCaptureEventProfilingInfo
    {1, 1, 0, 1},  // 303 OpGetDefaultQueue
    {1, 1, 3, 1},  // 304 OpBuildNDRange
    {1, 1, 2, 1},  // 305 OpImageSparseSampleImplicitLod
    {1, 1, 2, 1},  // 306 OpImageSparseSampleExplicitLod
    {1, 1, 3, 1},  // 307 OpImageSparseSampleDrefImplicitLod
    {1, 1, 3, 1},  // 308 OpImageSparseSampleDrefExplicitLod
    {1, 1, 2, 1},  // 309 OpImageSparseSampleProjImplicitLod
    {1, 1, 2, 1},  // 310 OpImageSparseSampleProjExplicitLod
    {1, 1, 3, 1},  // 311 OpImageSparseSampleProjDrefImplicitLod
    {1, 1, 3, 1},  // 312 OpImageSparseSampleProjDrefExplicitLod
    {1, 1, 2, 1},  // 313 OpImageSparseFetch
    {1, 1, 3, 1},  // 314 OpImageSparseGather
    {1, 1, 3, 1},  // 315 OpImageSparseDrefGather
    {1, 1, 1, 1},  // 316 OpImageSparseTexelsResident
    {0, 0, 0, 1},  // 317 OpNoLine
    {1, 1, 1, 1},  // 318 OpAtomicFlagTestAndSet
    {0, 0, 1, 1},  // 319 OpAtomicFlagClear
    {1, 1, 2, 1},  // 320 OpImageSparseRead
    {1, 1, 1, 1},  // 321 OpSizeOf
    {1, 0, 0, 1},  // 322 OpTypePipeStorage
    {1, 1, 0, 1},  // 323 OpConstantPipeStorage
    {1, 1, 1, 1},  // 324 OpCreatePipeFromPipeStorage
    {1, 1, 4, 1},  // 325 OpGetKernelLocalSizeForSubgroupCount
    {1, 1, 4, 1},  // 326 OpGetKernelMaxNumSubgroups
    {1, 0, 0, 1},  // 327 OpTypeNamedBarrier
    {1, 1, 1, 1},  // 328 OpNamedBarrierInitialize
    {0, 0, 1, 1},  // 329 OpMemoryNamedBarrier
    {0, 0, 0, 0},  // 330 OpModuleProcessed
};

// Names for the statistics report.
const char* const OpcodeNames[OpcodeCodingRowCount] = {
    "OpNop", "OpUndef", "OpSourceContinued", "OpSource",
    "OpSourceExtension", "OpName", "OpMemberName", "OpString",
    "OpLine", "Op9", "OpExtension", "OpExtInstImport",
    "OpExtInst", "OpPackedShuffle", "OpMemoryModel", "OpEntryPoint",
    "OpExecutionMode", "OpCapability", "Op18", "OpTypeVoid",
    "OpTypeBool", "OpTypeInt", "OpTypeFloat", "OpTypeVector",
    "OpTypeMatrix", "OpTypeImage", "OpTypeSampler", "OpTypeSampledImage",
    "OpTypeArray", "OpTypeRuntimeArray", "OpTypeStruct", "OpTypeOpaque",
    "OpTypePointer", "OpTypeFunction", "OpTypeEvent", "OpTypeDeviceEvent",
    "OpTypeReserveId", "OpTypeQueue", "OpTypePipe", "OpTypeForwardPointer",
    "Op40", "OpConstantTrue", "OpConstantFalse", "OpConstant",
    "OpConstantComposite", "OpConstantSampler", "OpConstantNull", "Op47",
    "OpSpecConstantTrue", "OpSpecConstantFalse", "OpSpecConstant", "OpSpecConstantComposite",
    "OpSpecConstantOp", "Op53", "OpFunction", "OpFunctionParameter",
    "OpFunctionEnd", "OpFunctionCall", "Op58", "OpVariable",
    "OpImageTexelPointer", "OpLoad", "OpStore", "OpCopyMemory",
    "OpCopyMemorySized", "OpAccessChain", "OpInBoundsAccessChain", "OpPtrAccessChain",
    "OpArrayLength", "OpGenericPtrMemSemantics", "OpInBoundsPtrAccessChain", "OpDecorate",
    "OpMemberDecorate", "OpDecorationGroup", "OpGroupDecorate", "OpGroupMemberDecorate",
    "Op76", "OpVectorExtractDynamic", "OpVectorInsertDynamic", "OpVectorShuffle",
    "OpCompositeConstruct", "OpCompositeExtract", "OpCompositeInsert", "OpCopyObject",
    "OpTranspose", "Op85", "OpSampledImage", "OpImageSampleImplicitLod",
    "OpImageSampleExplicitLod", "OpImageSampleDrefImplicitLod", "OpImageSampleDrefExplicitLod", "OpImageSampleProjImplicitLod",
    "OpImageSampleProjExplicitLod", "OpImageSampleProjDrefImplicitLod", "OpImageSampleProjDrefExplicitLod", "OpImageFetch",
    "OpImageGather", "OpImageDrefGather", "OpImageRead", "OpImageWrite",
    "OpImage", "OpImageQueryFormat", "OpImageQueryOrder", "OpImageQuerySizeLod",
    "OpImageQuerySize", "OpImageQueryLod", "OpImageQueryLevels", "OpImageQuerySamples",
    "Op108", "OpConvertFToU", "OpConvertFToS", "OpConvertSToF",
    "OpConvertUToF", "OpUConvert", "OpSConvert", "OpFConvert",
    "OpQuantizeToF16", "OpConvertPtrToU", "OpSatConvertSToU", "OpSatConvertUToS",
    "OpConvertUToPtr", "OpPtrCastToGeneric", "OpGenericCastToPtr", "OpGenericCastToPtrExplicit",
    "OpBitcast", "Op125", "OpSNegate", "OpFNegate",
    "OpIAdd", "OpFAdd", "OpISub", "OpFSub",
    "OpIMul", "OpFMul", "OpUDiv", "OpSDiv",
    "OpFDiv", "OpUMod", "OpSRem", "OpSMod",
    "OpFRem", "OpFMod", "OpVectorTimesScalar", "OpMatrixTimesScalar",
    "OpVectorTimesMatrix", "OpMatrixTimesVector", "OpMatrixTimesMatrix", "OpOuterProduct",
    "OpDot", "OpIAddCarry", "OpISubBorrow", "OpUMulExtended",
    "OpSMulExtended", "Op153", "OpAny", "OpAll",
    "OpIsNan", "OpIsInf", "OpIsFinite", "OpIsNormal",
    "OpSignBitSet", "OpLessOrGreater", "OpOrdered", "OpUnordered",
    "OpLogicalEqual", "OpLogicalNotEqual", "OpLogicalOr", "OpLogicalAnd",
    "OpLogicalNot", "OpSelect", "OpIEqual", "OpINotEqual",
    "OpUGreaterThan", "OpSGreaterThan", "OpUGreaterThanEqual", "OpSGreaterThanEqual",
    "OpULessThan", "OpSLessThan", "OpULessThanEqual", "OpSLessThanEqual",
    "OpFOrdEqual", "OpFUnordEqual", "OpFOrdNotEqual", "OpFUnordNotEqual",
    "OpFOrdLessThan", "OpFUnordLessThan", "OpFOrdGreaterThan", "OpFUnordGreaterThan",
    "OpFOrdLessThanEqual", "OpFUnordLessThanEqual", "OpFOrdGreaterThanEqual", "OpFUnordGreaterThanEqual",
    "Op192", "Op193", "OpShiftRightLogical", "OpShiftRightArithmetic",
    "OpShiftLeftLogical", "OpBitwiseOr", "OpBitwiseXor", "OpBitwiseAnd",
    "OpNot", "OpBitFieldInsert", "OpBitFieldSExtract", "OpBitFieldUExtract",
    "OpBitReverse", "OpBitCount", "Op206", "OpDPdx",
    "OpDPdy", "OpFwidth", "OpDPdxFine", "OpDPdyFine",
    "OpFwidthFine", "OpDPdxCoarse", "OpDPdyCoarse", "OpFwidthCoarse",
    "Op216", "Op217", "OpEmitVertex", "OpEndPrimitive",
    "OpEmitStreamVertex", "OpEndStreamPrimitive", "Op222", "Op223",
    "OpControlBarrier", "OpMemoryBarrier", "Op226", "OpAtomicLoad",
    "OpAtomicStore", "OpAtomicExchange", "OpAtomicCompareExchange", "OpAtomicCompareExchangeWeak",
    "OpAtomicIIncrement", "OpAtomicIDecrement", "OpAtomicIAdd", "OpAtomicISub",
    "OpAtomicSMin", "OpAtomicUMin", "OpAtomicSMax", "OpAtomicUMax",
    "OpAtomicAnd", "OpAtomicOr", "OpAtomicXor", "Op243",
    "Op244", "OpPhi", "OpLoopMerge", "OpSelectionMerge",
    "OpLabel", "OpBranch", "OpBranchConditional", "OpSwitch",
    "OpKill", "OpReturn", "OpReturnValue", "OpUnreachable",
    "OpLifetimeStart", "OpLifetimeStop", "Op258", "OpGroupAsyncCopy",
    "OpGroupWaitEvents", "OpGroupAll", "OpGroupAny", "OpGroupBroadcast",
    "OpGroupIAdd", "OpGroupFAdd", "OpGroupFMin", "OpGroupUMin",
    "OpGroupSMin", "OpGroupFMax", "OpGroupUMax", "OpGroupSMax",
    "Op272", "Op273", "OpReadPipe", "OpWritePipe",
    "OpReservedReadPipe", "OpReservedWritePipe", "OpReserveReadPipePackets", "OpReserveWritePipePackets",
    "OpCommitReadPipe", "OpCommitWritePipe", "OpIsValidReserveId", "OpGetNumPipePackets",
    "OpGetMaxPipePackets", "OpGroupReserveReadPipePackets", "OpGroupReserveWritePipePackets", "OpGroupCommitReadPipe",
    "OpGroupCommitWritePipe", "Op289", "Op290", "OpEnqueueMarker",
    "OpEnqueueKernel", "OpGetKernelNDrangeSubGroupCount", "OpGetKernelNDrangeMaxSubGroupSize", "OpGetKernelWorkGroupSize",
    "OpGetKernelPreferredWorkGroupSizeMultiple", "OpRetainEvent", "OpReleaseEvent", "OpCreateUserEvent",
    "OpIsValidEvent", "OpSetUserEventStatus", "OpCaptureEventProfilingInfo", "OpGetDefaultQueue",
    "OpBuildNDRange", "OpImageSparseSampleImplicitLod", "OpImageSparseSampleExplicitLod", "OpImageSparseSampleDrefImplicitLod",
    "OpImageSparseSampleDrefExplicitLod", "OpImageSparseSampleProjImplicitLod", "OpImageSparseSampleProjExplicitLod", "OpImageSparseSampleProjDrefImplicitLod",
    "OpImageSparseSampleProjDrefExplicitLod", "OpImageSparseFetch", "OpImageSparseGather", "OpImageSparseDrefGather",
    "OpImageSparseTexelsResident", "OpNoLine", "OpAtomicFlagTestAndSet", "OpAtomicFlagClear",
    "OpImageSparseRead", "OpSizeOf", "OpTypePipeStorage", "OpConstantPipeStorage",
    "OpCreatePipeFromPipeStorage", "OpGetKernelLocalSizeForSubgroupCount", "OpGetKernelMaxNumSubgroups", "OpTypeNamedBarrier",
    "OpNamedBarrierInitialize", "OpMemoryNamedBarrier", "OpModuleProcessed",
};

}  // namespace engine
