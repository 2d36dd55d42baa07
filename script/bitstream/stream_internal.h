/*
 * Supplies the fixed messages and the two failure helpers with which bit-stream code marks a
 * reader or writer as failed. A codec that meets a failure picks the text for that step, hands it
 * to FailReader or FailWriter and reports failure to its caller, as the state blob value codecs
 * do. The texts come in reader and writer sets, and several fields made of parts have a text per
 * part, so the message tells how far the field got. Where a static_assert follows a text, its
 * length is part of the contract and a new wording must keep the count.
 */
#pragma once
// Private to the bit-stream sources: the fixed failure texts and the helpers
// that record a failure. Each text has the length the stream's owners and the
// tag size estimates rely on; the wording is ours.
#include <cstdint>
#include <string_view>

#include "script/bitstream/bit_stream.h"

namespace engine {
namespace bitstream_detail {

// Sets the stream's errorFlag and appends the text, cut to the room left.
void FailReader(BitReader* reader, std::string_view text);
// Recording the failure doesn't leave the calling function: the caller must still return false
// itself, as WriteTimelineStateBlobValue does.
void FailWriter(BitWriter* writer, std::string_view text);

// A wrong tag means the reader's position no longer matches the writer's, so the bits after it
// can't be assigned to fields, and the text speaks of dropping the whole stream.
inline constexpr std::string_view kReadTagFailed =
    "BitReader: the tag in front of a keyed field did not check out; the reader is out of "
    "step with its writer and drops the whole stream.\n";
// The size counts the newline as one character and leaves out the terminating zero. Adjacent
// literals join with nothing between them, so the space at the end of a piece counts too.
static_assert(kReadTagFailed.size() == 134);

// The two pieces have 87 and 30 characters, the space at the end of the first and the newline
// included, which makes the asserted 117.
inline constexpr std::string_view kReadShortage =
    "BitReader: too few bits are left in the stream for the value of this field; the stream "
    "ended early or was cut short.\n";
static_assert(kReadShortage.size() == 117);

inline constexpr std::string_view kReadValueShort =
    "BitReader: a keyed value read ran past the end of its stream region; the destination "
    "is left at zero, and this stream failed.\n";
static_assert(kReadValueShort.size() == 126);

// Differs from kReadValueShort in what the caller finds afterwards: a value is left at zero, a bit
// block keeps its old bits. Code that changes either outcome must change its text and keep the
// length.
inline constexpr std::string_view kReadBitsShort =
    "BitReader: a keyed bit block read ran past the end of its stream region; the "
    "destination keeps its old bits and the stream fails.\n";
static_assert(kReadBitsShort.size() == 130);

inline constexpr std::string_view kReadBitsAtShortage =
    "BitReader: too few bits are left in the stream for a bit block placed at a bit offset "
    "of its own destination buffer.\n";
static_assert(kReadBitsAtShortage.size() == 117);

inline constexpr std::string_view kReadBitsAtShort =
    "BitReader: a keyed bit block read into an offset of its destination ran past the end "
    "of its region, and the destination keeps its other bits.\n";
static_assert(kReadBitsAtShort.size() == 142);

inline constexpr std::string_view kReadSmallShortage =
    "BitReader: too few bits are left in the stream for a raw read of up to eight bits; "
    "nothing at all was consumed here.\n";
static_assert(kReadSmallShortage.size() == 117);

inline constexpr std::string_view kSkipShortage =
    "BitReader: too few bits are left in the stream to skip over the requested number of "
    "bits; nothing is skipped at all.\n";
static_assert(kSkipShortage.size() == 117);

// One text for two causes, a wrong tag and a shortage, so it can't tell them apart; the
// destination keeps its earlier value in both.
inline constexpr std::string_view kReadRangedFailed =
    "BitReader: a ranged integer field could not be read, because its tag did not check out "
    "or its bits ran past the end of the stream; the destination keeps its earlier value.\n";
static_assert(kReadRangedFailed.size() == 172);

// The flag comes first in the field, so a failure here means that neither the hash nor its text
// has been reached.
inline constexpr std::string_view kReadNameHashPresent =
    "BitReader: the text-present flag that opens a NameHash field could not be read, "
    "because its tag didn't check out or the stream ran short of bits; the hash and its "
    "optional text that follow it were not read, the destination was not written, and every "
    "later field of this stream will be refused as well.\n";
static_assert(kReadNameHashPresent.size() == 302);

// The closing tag shows up a serializer that reads another number of bits than were written. If 12
// bits were written and 11 read, the check of the 8-bit tag starts one bit early and compares
// shifted bits.
inline constexpr std::string_view kScopeCloseRead =
    "BitReader: the closing tag of a field scope didn't check out; the serializer of the "
    "field read another number of bits than its own writer wrote.\n";
static_assert(kScopeCloseRead.size() == 145);

inline constexpr std::string_view kMessageIdRead =
    "BitReader: the message id at the head of a message could not be read, because its tag "
    "didn't check out or the message holds fewer bits than the id takes; the message cannot "
    "be handed to any module, so it is dropped whole and nothing of its body is read. Check "
    "that both peers agree on the stream mode of the link.\n";
static_assert(kMessageIdRead.size() == 314);

// The count stands in front of the data, and without it the length of the data is unknown, so a
// failure here has to end the field.
inline constexpr std::string_view kBlobCountRead =
    "BitReader: the bit count of a timeline state blob could not be read, because its tag "
    "did not check out or the stream ran out of bits; the blob keeps the data it held "
    "before, the blob data that follows was not read, and every later field of the stream "
    "is refused, too.\n";
static_assert(kBlobCountRead.size() == 268);

// Applies once the count was read. A count of 20 with only 12 bits behind it ends here, and the
// bits that arrived may already have replaced part of the old contents.
inline constexpr std::string_view kBlobDataRead =
    "BitReader: the data bits of a timeline state blob could not be read, because their tag "
    "did not check out or the stream holds fewer bits than the bit count read in front of "
    "them announced; the blob's byte array keeps its previous contents past the bits that "
    "arrived; this stream has failed.\n";
static_assert(kBlobDataRead.size() == 290);

// Nothing of the field is out at this point, in contrast to kWriteValueShort and kWriteBitsShort,
// where the tag is already written.
inline constexpr std::string_view kWriteTagFailed =
    "BitWriter: there is no room left for the tag in front of the keyed field; nothing of "
    "the field was written, and the writer has failed.\n";
static_assert(kWriteTagFailed.size() == 135);

inline constexpr std::string_view kWriteShortage =
    "BitWriter: too little room is left in the stream for the value of this field; the "
    "buffer of the writer is now filled.\n";
static_assert(kWriteShortage.size() == 118);

inline constexpr std::string_view kWriteValueShort =
    "BitWriter: a keyed value write ran past the end of its stream region; its tag stays "
    "written, no value bits are; the writer fails.\n";
static_assert(kWriteValueShort.size() == 130);

inline constexpr std::string_view kWriteBitsShort =
    "BitWriter: a keyed bit block write ran past the end of its stream region; its tag "
    "stays written, no block bits are; writer failed.\n";
static_assert(kWriteBitsShort.size() == 131);

inline constexpr std::string_view kWriteBitsAtShortage =
    "BitWriter: too little room is left in this stream for a bit block taken from an offset "
    "of the caller's source buffer.\n";
static_assert(kWriteBitsAtShortage.size() == 118);

inline constexpr std::string_view kWriteBitsAtShort =
    "BitWriter: a keyed bit block write from an offset of its source ran past the end of "
    "its stream region; its tag stays and no block bits go out.\n";
static_assert(kWriteBitsAtShort.size() == 143);

inline constexpr std::string_view kWriteSmallRefused =
    "BitWriter: a raw write of up to eight bits was refused, because it asked for more than "
    "sixteen bits or too little room is left in the stream for it.\n";
static_assert(kWriteSmallRefused.size() == 149);

// The two variants record whether hash texts were switched on at the failure, which decides how
// large the field would have been. Their lengths differ, 292 and 294, so one can't stand in for
// the other.
inline constexpr std::string_view kNameHashPresentOn =
    "BitWriter: the text-present flag that opens a NameHash field could not be written "
    "while the hash texts are switched on, because the stream is out of room or has failed "
    "earlier; neither the hash nor its hash text has been written, and every later field of "
    "this stream will be refused as well.\n";
static_assert(kNameHashPresentOn.size() == 292);

inline constexpr std::string_view kNameHashPresentOff =
    "BitWriter: the text-present flag that opens a NameHash field could not be written "
    "while the hash texts are switched off, because the stream is out of room or has failed "
    "before; the hash has not been written and the field is missing, so every later field "
    "of this stream will be refused as well.\n";
static_assert(kNameHashPresentOff.size() == 294);

inline constexpr std::string_view kScopeCloseWrite =
    "BitWriter: the closing tag of a field scope could not be written out, because too "
    "little room is left in the stream; the field value is complete.\n";
static_assert(kScopeCloseWrite.size() == 146);

inline constexpr std::string_view kMessageIdWrite =
    "BitWriter: the message id at the head of a message could not be written, because the "
    "message buffer of the peer's stream mode has no room for the id and its tag; the "
    "message is unusable and must not go to the transport. Callers test the error flag of "
    "this writer after opening a message and before they write its body or send it.\n";
static_assert(kMessageIdWrite.size() == 330);

inline constexpr std::string_view kBlobCountWrite =
    "BitWriter: the bit count of a timeline state blob could not be written, because the "
    "stream is out of room or has failed before; the blob data wasn't written either, so "
    "the receiving side fails on this field, and every later field of the stream will be "
    "refused as well.\n";
static_assert(kBlobCountWrite.size() == 269);

// The count is already in the stream when the data fails, so a receiver would expect bits that
// never follow; compare kBlobCountWrite, where neither part is out.
inline constexpr std::string_view kBlobDataWrite =
    "BitWriter: the data bits of a timeline state blob couldn't be written, because the "
    "stream has too little room left for the number of bits the blob holds; its bit count "
    "stays written in front of the missing data, so the receiving side will fail on this "
    "field, and this writer has now failed.\n";
static_assert(kBlobDataWrite.size() == 291);

inline constexpr std::string_view kFloat2First =
    "BitWriter: the first float of a float pair field could not be written, because the "
    "stream is out of room or failed before; the pair is missing.\n";
static_assert(kFloat2First.size() == 144);

// Matches kFloat2First at 144 by balance: "second" is one letter longer than "first", and
// "couldn't" is one character shorter than "could not"; "cut off" and "missing" both take seven.
inline constexpr std::string_view kFloat2Second =
    "BitWriter: the second float of a float pair field couldn't be written, because the "
    "stream is out of room or failed before; the pair is cut off.\n";
static_assert(kFloat2Second.size() == 144);

inline constexpr std::string_view kVector3X =
    "BitWriter: the x component of a 3D vector field couldn't be written, because the "
    "stream is out of room or failed before; the vector is dropped.\n";
static_assert(kVector3X.size() == 144);

// From y on the text says cut off instead of dropped, as x is already in the stream. Both phrases
// have seven characters, so the length stays 144.
inline constexpr std::string_view kVector3Y =
    "BitWriter: the y component of a 3D vector field couldn't be written, because the "
    "stream is out of room or failed before; the vector is cut off.\n";
static_assert(kVector3Y.size() == 144);

inline constexpr std::string_view kVector3Z =
    "BitWriter: the z component of a 3D vector field couldn't be written, because the "
    "stream is out of room or failed before; the vector is cut off.\n";
static_assert(kVector3Z.size() == 144);

// Texts of our own (refusals that keep the cursor inside the stream, and
// the bound of a received state blob).
inline constexpr std::string_view kReadBadCount =
    "BitReader: a bit count below zero or above the width of the value was refused; the "
    "cursor stays where it was.\n";
// For a 32-bit value, counts of -1 and 33 are refused, while 32 is the full width. This is a bad
// argument and not a shortage, so it has its own text.
inline constexpr std::string_view kWriteBadCount =
    "BitWriter: a bit count below zero or above the width of the value was refused; nothing "
    "was written.\n";
// Concerns a count that came from the stream, which has to be checked before it is used on the
// array: 4 bytes hold 32 bits, so a count of 33 is too large.
inline constexpr std::string_view kBlobCountTooLarge =
    "BitReader: the bit count of a timeline state blob is larger than its byte array holds; "
    "the data was not read.\n";
inline constexpr std::string_view kBlobWriteCountTooLarge =
    "BitWriter: the bit count of a timeline state blob is larger than its byte array holds; "
    "nothing was written.\n";

// The object checks of the state blob value codecs: the value must reference
// a live object of the state blob class that holds its blob.
inline constexpr std::string_view kBlobWriteNotObject =
    "BitWriter: a timeline state blob value holds no object reference; nothing was written, "
    "and the writer has failed.\n";
inline constexpr std::string_view kBlobWriteDestroyed =
    "BitWriter: the object of a timeline state blob value was destroyed; nothing was "
    "written, and the writer has failed.\n";
// One text covers both cases, because a null from GetTimelineStateBlob doesn't tell a wrong class
// from a blob that is absent.
inline constexpr std::string_view kBlobWriteNotBlob =
    "BitWriter: the object of a timeline state blob value is of another class or holds no "
    "blob; nothing was written, and the writer has failed.\n";
inline constexpr std::string_view kBlobReadNotObject =
    "BitReader: a timeline state blob value to read into holds no object reference; the blob "
    "was not read, and the reader has failed.\n";
inline constexpr std::string_view kBlobReadDestroyed =
    "BitReader: the object of a timeline state blob value to read into was destroyed; the "
    "blob was not read, and the reader has failed.\n";
inline constexpr std::string_view kBlobReadNotBlob =
    "BitReader: the object of a timeline state blob value to read into is of another class "
    "or holds no blob; the blob was not read, and the reader has failed.\n";

// The duration value codec: its header and magnitude fields.
inline constexpr std::string_view kDurationHeaderWrite =
    "BitWriter: the header of a duration value, its sign and the byte count of its "
    "magnitude, could not be written, because the stream is out of room or failed before; "
    "the magnitude was not written either, so the receiving side fails on this value; "
    "later fields are refused.\n";
static_assert(kDurationHeaderWrite.size() == 270);

// The header goes out first and announces the byte count, so a failure here leaves that promise
// unmet: a header for two bytes needs 16 magnitude bits behind it.
inline constexpr std::string_view kDurationMagnitudeWrite =
    "BitWriter: the magnitude of the duration value could not be written after its "
    "header, because the stream has too little room left for the bytes the header "
    "announced; the header stays written in front of missing bytes, so the receiving side "
    "fails on this value; the writer fails.\n";
static_assert(kDurationMagnitudeWrite.size() == 279);

inline constexpr std::string_view kDurationHeaderRead =
    "BitReader: the header of a duration value, its sign and the byte count of its "
    "magnitude, could not be read, because its tag did not check out or the stream ran "
    "out of bits; the duration keeps its earlier value, and the magnitude was not read; "
    "later fields are refused.\n";
static_assert(kDurationHeaderRead.size() == 269);

// The duration keeps its earlier value here too, so a reader must hold the sign and magnitude
// apart until all the bytes are in.
inline constexpr std::string_view kDurationMagnitudeRead =
    "BitReader: the magnitude of a duration value could not be read after its header, "
    "because its tag did not check out or the stream holds fewer bits than the byte count "
    "in the header had announced; the duration keeps the value it held before this read; "
    "each later field is refused.\n";
static_assert(kDurationMagnitudeRead.size() == 279);

// Seven bytes are 56 bits, so 2^56 - 1 is the largest magnitude and 2^56 needs a 57th bit. The
// text says nothing was written, which requires the check to come before the header.
inline constexpr std::string_view kDurationTooLarge =
    "BitWriter: a duration of 2^56 milliseconds or more does not fit the seven magnitude "
    "bytes its header can announce; nothing was written, and the writer has failed.\n";

}  // namespace bitstream_detail
}  // namespace engine
