/*
 * Expands one macro list into a byte-sized enum and a constant that counts its entries; the name
 * table behind ContextOpName is a third expansion of the same list. Because the three come from
 * one source in one order, an enumerator's value is also its position in the name table, and the
 * count is one more than the last value. An operation is added or removed in the list alone. The
 * static_assert below the count keeps the values within the one byte that the event gives them.
 */
#pragma once
// The old recorder's command context operations, one list: its ContextOp
// enum, the operations' names and the meaning of their packed arguments all
// come from ENGINE_CONTEXT_OPS. Nothing draws them (the drawing device has
// a list of its own, platform/render/vulkan/device_ops.h) and nothing keeps
// them past the process, so the values are only the order of the list.
//
// Each entry: X(name, "what a, b, c, object and args hold").
//
// Arguments: a, b and c are the event's three words, `object` its pointer,
// `args` the copy of its whole argument record (render_device.h: kept by the
// device until its next BeginFrame), `reserved` and `serial` two more words
// that SetPipeline uses.
#include <cstdint>

// A user passes the name of a two-parameter macro as X, which the preprocessor then applies to
// each entry. Every line but the last must end in a backslash, and a // comment inside would
// swallow the entries after it, since joined lines count as one. Commas in a meaning do no harm
// because they sit inside a string literal, and a meaning split over two lines is two adjacent
// literals, still one argument. Inserting an entry after BeginFrame would move EndFrame from 2 to
// 3 and shift all later values too.
#define ENGINE_CONTEXT_OPS(X)                                                                                     \
  X(None, "nothing (an event that names no operation)")                                                        \
  X(BeginFrame, "a: the frame counter; the context's scopes, stacks, targets and shader textures start empty")  \
  X(EndFrame, "a: the frame counter")                                                                          \
  X(BeginScope, "a scope of the context's work opens")                                                         \
  X(EndScope, "the innermost scope closes")                                                                    \
  X(SetRenderTargets, "object: the colour target; a: flags; b: the depth target's serial; args: RenderTargetSet") \
  X(SetRenderTargetSet, "a: flags, b: extra, c: colour count; object: the depth target; args: RenderTargetSet "   \
                        "(null: no targets)")                                                                   \
  X(SetDepth, "object: the depth target (the colours stay)")                                                   \
  X(Clear, "a: what (1 the colour targets, 2 the depth target, 4 its stencil), b: 1 with a record; args: "      \
           "ClearRecord (null: the clear parameters)")                                                          \
  X(SetClearParameters, "args: ClearRecord, the values of the clears that give none")                          \
  X(SetPipeline, "a: pipeline, b: mode, c: the state's low half; reserved: option; serial: stencil; args: "     \
                 "PipelineOptions (null: the defaults; object: the model of a scene draw)")                     \
  X(DrawFullscreen, "a draw over the whole colour target with the pipeline")                                  \
  X(DrawRect, "a: width, b: height; args: RectArguments (pixels of the target and their uv)")                  \
  X(DrawStrip, "a: vertex count; args: the vertices, four floats each {x, y, u, v} in pixels")                  \
  X(Dispatch, "a, b, c: group counts")                                                                         \
  X(BindShaderTexture, "object: texture; a: slot, b: flags")                                                   \
  X(BindShaderBuffer, "object: the buffer; a: slot")                                                           \
  X(PushState, "the context's draw state saved")                                                               \
  X(PopState, "the draw state saved last restored")                                                            \
  X(PushStage, "a: the byte pushed on the stage stack")                                                        \
  X(PopStage, "the stage stack's top byte dropped")                                                            \
  X(StageMark, "a: value")                                                                                     \
  X(StageRelease, "a: value")                                                                                  \
  X(SetStageFlag, "a: flag")                                                                                   \
  X(SelectExternalOutput, "a: 1 for the external output")                                                     \
  X(FinishOutput, "the output's work for the frame is done")                                                  \
  X(CopyTexture, "a: width, b: height (0: the overlap); object: the destination; args: CopyRecord")            \
  X(SetDrawLayer, "a: layer (as u32)")                                                                         \
  X(DebugView, "object: texture; a: view number")                                                              \
  X(UnbindTargets, "no targets")                                                                               \
  X(SetPipelineState, "a: program, b, c: the state word's low and high halves (device_services.h)")            \
  X(BindConstantBuffer, "object: the buffer; a: slot (or a, b: the two binding ids)")                          \
  X(DrawVertices, "a: primitive kind, b: start, c: count; object: the node drawn (scene draws)")               \
  X(BindStageResource, "object: buffer or texture; a: slot, b: stage, c: stride (null object: unbind)")        \
  X(CommitConstantBuffer, "object: the buffer; a: rows written")                                               \
  X(TransientAllocate, "object: the block; a: bytes, b: tag")                                                  \
  X(TransientRelease, "object: the block")                                                                     \
  X(DrawIndexedInstanced, "a: index count, b: instance count, c: first instance")                              \
  X(DrawInstanced, "a: vertex count, b: instance count, c: first instance")                                    \
  X(BindDynamicBuffer, "object: the buffer; a, b: the two binding ids")                                        \
  X(BeginBatchScope, "a: the scope's tag")                                                                     \
  X(EndBatchScope, "a: the scope's tag")                                                                       \
  X(ApplyStateGroup, "a: group, b: mask, c: pass mode; object: the group's record")                            \
  X(DrawBatchInstanced, "a: index count, b: instance count, c: points per instance << 16 | topology")           \
  X(BindCounterBuffer, "object: the buffer; a: slot, b: stage, c: the counter's first value (~0: kept)")        \
  X(SetBufferCounter, "object: the buffer; a: the value")                                                      \
  X(CopyBufferCounter, "object: the source buffer; a: the byte offset in the destination")                     \
  X(DrawIndexedIndirect, "object: the argument buffer; a: the byte offset of the arguments")                   \
  X(SetTargetLevel, "object: the target; a: mip level (the only colour target)")                               \
  X(SelectSourceLevel, "object: the texture; a: mip level (the only level shaders read)")                      \
  X(RestoreLevels, "object: the texture; a: its mip count (shaders read its whole range again)")               \
  X(SetStencilState, "a: reference, b: read mask, c: write mask (all 0 when disabled); args: StencilState")     \
  X(SetDrawRecords, "a: program, b: record count, c: extra flags; args: DrawRecordsArgs and the records kept")  \
  X(BindIndexBuffer, "object: the buffer; a: byte offset")                                                     \
  X(BindVertexBuffer, "object: the buffer; a: byte offset, b: stride, c: vertex count")                        \
  X(DrawIndexed, "a: base vertex, b: start index, c: index count")                                             \
  X(DrawIndexedInstances, "a: index count, b: instance count, c: start index")                                 \
  X(UpdateBufferRange, "object: the buffer; a: start, b: size")                                                \
  X(UploadImage, "object: the texture, its storage's mip 0 new; a: width, b: height")                          \
  X(SetViewport, "a: x0 | y0 << 16, b: x1 | y1 << 16 (16-bit signed each); the target's until the targets change") \
  X(ResetState, "the draw state (stencil) back to its defaults")

namespace engine::platform {

// Values run from 0 without gaps in list order, so None is 0 and a zeroed byte reads as None. The
// uint8_t base fixes the size at one byte, and it also lets a cast produce a value with no
// enumerator, which is why ContextOpName compares with the count before it indexes. The base is
// unsigned, so that one upper test is enough.
enum class ContextOp : uint8_t {
// Takes the meaning only to match the list's two arguments and drops it; the comma ends each
// enumerator, and the one left after the last is allowed in an enum. The macro is undefined right
// after use so that it does not leak into files that include this header.
#define ENGINE_CONTEXT_OP_ENUM(name, meaning) name,
  // Each name becomes a bare identifier here, so it must be unique in the list, and a macro of the
  // same name defined before this header would be replaced first.
  ENGINE_CONTEXT_OPS(ENGINE_CONTEXT_OP_ENUM)
#undef ENGINE_CONTEXT_OP_ENUM
};

// Each entry adds the text +1 after the leading 0, so a list of three entries would read 0 +1 +1
// +1 and give 3. The sum is a compile-time constant, so it can stand in the static_asserts, and
// the closing semicolon has its own line because the expansion ends without one. The type is the
// int32_t to which ContextOpName converts an operation before comparing.
constexpr int32_t ContextOpCount = 0
#define ENGINE_CONTEXT_OP_COUNT(name, meaning) +1
    ENGINE_CONTEXT_OPS(ENGINE_CONTEXT_OP_COUNT)
#undef ENGINE_CONTEXT_OP_COUNT
    ;
// 256 entries still fit, since the values start at 0 and the last would be 255.
static_assert(ContextOpCount <= 256, "an operation is one byte of the event");

// The operation's name ("SetPipeline"); "?" for a value outside the list.
// What its arguments hold is the list's own text above.
const char* ContextOpName(ContextOp op);

}  // namespace engine::platform
