/*
 * Turns the JSON text of a bank into a SoundBank and stops at the first broken rule.
 * ReadSoundBankFile resolves the name to a path, loads the text and passes it with the file's own
 * folder to ParseSoundBank, which runs a BankReader over it for that one call. Each check in the
 * reader returns true to go on, while a false travels straight up through the callers after Fail
 * has stored the message. Fail builds that message from field_, which the loops move along as they
 * descend, so field_ must be set before a check runs. Optional members that are absent or null
 * leave the defaults of the structs in place.
 */
#include "platform/audio/sound_bank.h"
#include "platform/audio/sound_file.h"

#include <cmath>

#include "engine/document/member_document.h"
#include "engine/files.h"
#include "engine/hash.h"
#include "engine/paths.h"
#include "engine/stream.h"

namespace engine::platform {

namespace {

using M = MemberDocument;

constexpr std::string_view kSuffix = ".soundbank";

// The index is written out because the numbers have gaps (4, 6, 7, 9 and 10 have no name here), so
// a name's place in the table is not its index.
struct IndexedName {
  const char* name;
  int32_t index;
};
// The indexed parameters the audio module sends (AudioParameterIndex).
constexpr IndexedName kIndexedNames[] = {{"distance", 0},   {"speed", 1},      {"radialSpeed", 2},
                                         {"acceleration", 3}, {"blendLevel", 5}, {"heading", 8},
                                         {"flag", 11}};

// Reads one bank, keeping the failure's field path for the error text.
class BankReader {
 public:
  BankReader(std::string_view name, std::string_view folder) : name_(name), folder_(folder) {}

  bool Read(std::string_view text, SoundBank* out) {
    M root;
    ParseResult parsed;
    if (!M::Parse(text, root, parsed)) return Fail("", M::FormatParseError(parsed).View());
    if (M::GetType(&root) != MemberType::Object) return Fail("", "a bank is an object");
    if (!OnlyKeys(&root, "", {"events"})) return false;
    const M* events = M::GetMember(&root, "events");
    if (M::GetType(events) != MemberType::Array) return Fail("events", "an array of events is needed");
    const size_t count = M::GetSize(events);
    // Checked before the resize, so the document can't ask for more than 4096 events, which also
    // bounds the pairwise name check below.
    if (count > static_cast<size_t>(MaxSoundBankEvents)) {
      return Fail("events", EngineString::Format("%zu events, a bank holds at most %d", count, MaxSoundBankEvents)
                                .View());
    }
    out->name = EngineString(name_);
    out->events.resize(count);
    for (size_t i = 0; i < count; ++i) {
      field_ = "events[" + std::to_string(i) + "]";
      if (!ReadEvent(M::GetElement(events, i), &out->events[i])) return false;
      // Compares with the events already read, so the error points at the later of two equal
      // names. It relies on ReadParameters having put field_ back to this event.
      for (size_t j = 0; j < i; ++j) {
        if (out->events[j].name == out->events[i].name) return Fail("name", "named twice in the bank");
      }
    }
    return true;
  }

  const EngineString& Error() const { return error_; }

 private:
  // Joins the current field and the member: field_ "events[3]" with member "minDistance" gives
  // "events[3].minDistance: " before the reason. With both empty the separator is dropped too. It
  // returns false in every case, so a check can end in "return Fail(...)" or "|| Fail(...)".
  bool Fail(std::string_view member, std::string_view why) {
    std::string where = field_;
    if (!member.empty()) {
      if (!where.empty()) where.push_back('.');
      where.append(member.data(), member.size());
    }
    error_ = EngineString::Format("sound bank \"%.*s\": %s%s%.*s", static_cast<int>(name_.size()), name_.data(),
                                  where.c_str(), where.empty() ? "" : ": ", static_cast<int>(why.size()), why.data());
    return false;
  }

  // Refuses unknown members, since a misspelt "maxDistanse" would otherwise be skipped and the
  // default used without a word.
  bool OnlyKeys(const M* object, std::string_view where, std::initializer_list<std::string_view> keys) {
    for (size_t i = 0; i < M::GetSize(object); ++i) {
      const std::string_view key = M::GetMemberName(object, i);
      bool known = false;
      for (std::string_view k : keys) known = known || k == key;
      if (!known) {
        const std::string field = where.empty() ? std::string(key) : std::string(where) + "." + std::string(key);
        // The key comes from the document and may be very long, so the error text takes at most
        // 256 bytes of it.
        return Fail(field.size() > MaxSoundBankText ? field.substr(0, MaxSoundBankText) : field, "not a known field");
      }
    }
    return true;
  }

  bool Text(const M* object, const char* key, EngineString* out, bool required) {
    const M* value = M::GetMember(object, key);
    // An absent optional text succeeds and leaves out untouched; an absent required one fails as
    // missing.
    if (!IsPresent(value)) return !required || Fail(key, "missing");
    if (M::GetType(value) != MemberType::String) return Fail(key, "a text is needed");
    const std::string_view text = M::GetStringView(value);
    // An empty text is refused even where the member is optional, so a caller that finds out still
    // empty knows the member was absent. ReadEvent uses this for "rolloff".
    if (text.empty() || text.size() > MaxSoundBankText) {
      return Fail(key, EngineString::Format("a text of 1 to %zu bytes is needed", MaxSoundBankText).View());
    }
    // A zero byte would end the text early wherever it is read as a C string.
    if (text.find('\0') != std::string_view::npos) return Fail(key, "holds a zero byte");
    *out = EngineString(text);
    return true;
  }

  bool Flag(const M* object, const char* key, bool* out) {
    const M* value = M::GetMember(object, key);
    if (!IsPresent(value)) return true;
    return M::ReadBool(value, *out) || Fail(key, "true or false is needed");
  }

  bool Number(const M* object, const char* key, float low, float high, float* out) {
    const M* value = M::GetMember(object, key);
    if (!IsPresent(value)) return true;
    return NumberValue(value, key, low, high, out);
  }

  bool NumberValue(const M* value, std::string_view key, float low, float high, float* out) {
    double v = 0.0;
    // Finiteness has to be tested before the range: with a NaN both comparisons below are false
    // and it would pass as in range.
    if (M::GetType(value) != MemberType::Number || !std::isfinite(v = M::GetDouble(value))) {
      return Fail(key, "a number is needed");
    }
    // Both ends are allowed, and the comparison is made in double before the value is narrowed. A
    // pitch of 9 fails with "9 is above 8".
    if (v < low || v > high) {
      const char* side = v < low ? "below" : "above";
      return Fail(key, EngineString::Format("%g is %s %g", v, side, static_cast<double>(v < low ? low : high)).View());
    }
    *out = static_cast<float>(v);
    return true;
  }

  // An absent pair keeps what out already holds, so the caller must set suitable defaults first.
  // The element index goes into the key, giving "from[1]" in the error.
  bool Pair(const M* object, const char* key, float low, float high, float out[2]) {
    const M* value = M::GetMember(object, key);
    if (!IsPresent(value)) return true;
    if (M::GetType(value) != MemberType::Array || M::GetSize(value) != 2) return Fail(key, "two numbers are needed");
    for (size_t i = 0; i < 2; ++i) {
      const std::string element = std::string(key) + "[" + std::to_string(i) + "]";
      if (!NumberValue(M::GetElement(value, i), element, low, high, &out[i])) return false;
    }
    return true;
  }

  // An explicit null counts as absent, so it selects the default instead of failing a type check.
  static bool IsPresent(const M* value) { return value != nullptr && M::GetType(value) != MemberType::Null; }

  bool ReadEvent(const M* object, SoundBankEvent* e) {
    if (M::GetType(object) != MemberType::Object) return Fail("", "an event is an object");
    if (!OnlyKeys(object, "",
                  {"name", "sounds", "loop", "maxInstances", "stealing", "volume", "pitch", "positional",
                   "minDistance", "maxDistance", "rolloff", "rolloffFactor", "stream", "bus", "parameters"})) {
      return false;
    }
    if (!Text(object, "name", &e->name, true)) return false;
    e->nameHash = NameHash(e->name.View());
    if (!ReadSounds(M::GetMember(object, "sounds"), e)) return false;
    // Read as a float through Number, then converted; -1 is both the lowest value allowed and the
    // result when the member is absent, meaning no limit.
    float limit = -1.0f;
    // The chain stops at the first failure, so the error kept is that of the first bad member in
    // this order, not in the document's order.
    if (!Flag(object, "loop", &e->loop) || !Flag(object, "stealing", &e->stealing) ||
        !Flag(object, "positional", &e->positional) || !Flag(object, "stream", &e->stream) ||
        !Number(object, "maxInstances", -1.0f, static_cast<float>(MaxEventInstances), &limit) ||
        !Number(object, "volume", 0.0f, MaxEventVolume, &e->volume) ||
        !Number(object, "pitch", MinEventPitch, MaxEventPitch, &e->pitch) ||
        !Number(object, "minDistance", 0.0f, MaxSoundDistance, &e->minDistance) ||
        !Number(object, "maxDistance", 0.0f, MaxSoundDistance, &e->maxDistance) ||
        !Number(object, "rolloffFactor", 0.0f, 16.0f, &e->rolloffFactor) || !Text(object, "bus", &e->bus, false)) {
      return false;
    }
    // 2.5 has the floor 2 and is refused. Whole numbers from -1 to 256 are exact in a float, so
    // the cast below loses nothing.
    if (limit != std::floor(limit)) return Fail("maxInstances", "a whole number is needed");
    e->maxInstances = static_cast<int32_t>(limit);
    // Tested after both are read, so defaults take part: a minDistance of 150 without a
    // maxDistance fails against the default 100.
    if (!(e->maxDistance > e->minDistance)) return Fail("maxDistance", "must be above minDistance");
    EngineString rolloff;
    if (!Text(object, "rolloff", &rolloff, false)) return false;
    // Empty means the member was absent, and the event keeps Inverse.
    if (!rolloff.Empty()) {
      if (rolloff == "inverse") {
        e->rolloff = AudioRolloff::Inverse;
      } else if (rolloff == "linear") {
        e->rolloff = AudioRolloff::Linear;
      } else if (rolloff == "exponent") {
        e->rolloff = AudioRolloff::Exponent;
      } else {
        return Fail("rolloff", "inverse, linear or exponent is needed");
      }
    }
    return ReadParameters(M::GetMember(object, "parameters"), e);
  }

  bool ReadSounds(const M* sounds, SoundBankEvent* e) {
    if (!IsPresent(sounds)) return true;  // a silent event
    if (M::GetType(sounds) != MemberType::Array) return Fail("sounds", "an array of file names is needed");
    const size_t count = M::GetSize(sounds);
    if (count > static_cast<size_t>(MaxEventSounds)) {
      return Fail("sounds", EngineString::Format("%zu sounds, an event has at most %d", count, MaxEventSounds).View());
    }
    for (size_t i = 0; i < count; ++i) {
      const std::string key = "sounds[" + std::to_string(i) + "]";
      const M* value = M::GetElement(sounds, i);
      const std::string_view path = M::GetStringView(value);
      if (M::GetType(value) != MemberType::String || path.empty() || path.size() > MaxSoundBankText) {
        return Fail(key, "a file name is needed");
      }
      // Tested on the path as the bank gives it, before the join, because the joined path no
      // longer shows where the bank's folder ends.
      if (!IsContainedPath(path)) return Fail(key, "must stay inside the bank's folder");
      e->sounds.push_back(JoinPath(folder_, NormalizePath(path)));
    }
    return true;
  }

  bool ReadParameters(const M* list, SoundBankEvent* e) {
    if (!IsPresent(list)) return true;
    if (M::GetType(list) != MemberType::Array) return Fail("parameters", "an array is needed");
    const size_t count = M::GetSize(list);
    if (count > static_cast<size_t>(MaxEventParameters)) {
      return Fail("parameters",
                  EngineString::Format("%zu parameters, an event reads at most %d", count, MaxEventParameters).View());
    }
    // The loop overwrites field_ with paths such as "events[2].parameters[0]"; the event's own
    // path is kept to be restored at the end for the duplicate name check in Read. A failure
    // leaves the deeper path, which does no harm as reading ends there.
    const std::string eventField = field_;
    e->parameters.resize(count);
    for (size_t i = 0; i < count; ++i) {
      field_ = eventField + ".parameters[" + std::to_string(i) + "]";
      const M* object = M::GetElement(list, i);
      SoundBankParameter& p = e->parameters[i];
      if (M::GetType(object) != MemberType::Object) return Fail("", "a parameter is an object");
      if (!OnlyKeys(object, "", {"name", "drives", "from", "to"})) return false;
      EngineString drives;
      if (!Text(object, "name", &p.name, true) || !Text(object, "drives", &drives, true)) return false;
      p.index = IndexedParameterOfName(p.name.View());
      // The range allowed for "to" depends on what is driven, so "drives" is settled before the
      // pair is read. These starting values serve lowpass as they are.
      float low = 0.0f;
      float high = 1.0f;
      if (drives == "volume") {
        p.target = AudioParameterTarget::Volume;
        high = MaxEventVolume;
      } else if (drives == "pitch") {
        p.target = AudioParameterTarget::Pitch;
        low = MinEventPitch;
        high = MaxEventPitch;
        // The struct's default for "to" begins at 0, below the lowest pitch of 0.125. With both
        // ends at 1, a pitch parameter without "to" leaves the pitch as it was.
        p.to[0] = p.to[1] = 1.0f;
      } else if (drives == "lowpass") {
        p.target = AudioParameterTarget::LowPass;
      } else {
        return Fail("drives", "volume, pitch or lowpass is needed");
      }
      if (!Pair(object, "from", -MaxSoundDistance, MaxSoundDistance, p.from) || !Pair(object, "to", low, high, p.to)) {
        return false;
      }
      // Map divides by the difference of the ends. The test is on the stored floats, so two
      // numbers that differ only beyond float precision are refused as well. A falling range such
      // as [40, 0] is fine.
      if (p.from[0] == p.from[1]) return Fail("from", "the two ends must differ");
    }
    field_ = eventField;
    return true;
  }

  // Only a view: the name given to the constructor must outlive the reader, whereas the folder is
  // copied.
  std::string_view name_;
  std::string folder_;
  std::string field_;
  EngineString error_;
};

}  // namespace

// With from [0, 1] and to [0.1, 1], a value of 0.5 gives 0.1 + 0.5 * 0.9 = 0.55. A falling range
// works too: from [40, 0] and value 10 give t = -30 / -40 = 0.75. The two ends of from must
// differ, which ParseSoundBank ensures.
float SoundBankParameter::Map(float value) const {
  float t = (value - from[0]) / (from[1] - from[0]);
  // A NaN fails both comparisons and comes through the clamp unchanged, hence the separate test
  // after it.
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  if (!(t == t)) t = 0.0f;  // a NaN value counts as the first end
  return to[0] + t * (to[1] - to[0]);
}

// The match is exact and case-sensitive: "Speed" gives -1 and is then read as a named parameter.
int32_t IndexedParameterOfName(std::string_view name) {
  for (const IndexedName& n : kIndexedNames) {
    if (name == n.name) return n.index;
  }
  return -1;
}

bool ParseSoundBank(std::string_view name, std::string_view folder, std::string_view text, SoundBank* out,
                    EngineString* error) {
  *out = SoundBank{};
  BankReader reader(name, folder);
  // A failed read may already have filled some events, so out is emptied a second time below and
  // no caller sees half a bank.
  if (reader.Read(text, out)) return true;
  *out = SoundBank{};
  if (error != nullptr) *error = reader.Error();
  return false;
}

std::string SoundBankPath(std::string_view name, EngineString* error) {
  std::string path;
  if (!name.empty() && name.size() <= MaxSoundBankText && IsContainedPath(name)) {
    path = ResolveFilePath(std::string(name) + std::string(kSuffix));
  }
  // The path is empty when the name is refused and also when ResolveFilePath finds none, so both
  // cases share this message. The name is cut to 256 bytes in it because its length may be the
  // very reason for the refusal.
  if (path.empty() && error != nullptr) {
    *error = EngineString::Format("sound bank \"%.*s\": not a name inside the data folder",
                                  static_cast<int>(name.size() > MaxSoundBankText ? MaxSoundBankText : name.size()),
                                  name.data());
  }
  return path;
}

bool ReadSoundBankFile(std::string_view name, SoundBank* out, EngineString* error) {
  *out = SoundBank{};
  const std::string path = SoundBankPath(name, error);
  if (path.empty()) return false;
  auto fail = [&](const char* why) {
    if (error != nullptr) {
      *error = EngineString::Format("sound bank \"%.*s\": %s: %s", static_cast<int>(name.size()), name.data(),
                                    path.c_str(), why);
    }
    return false;
  };
  FileStream stream;
  if (!stream.OpenOnPath(path, FileStream::ModeRead)) {
    // The cause is looked up only after the open has failed; an empty answer means the path looks
    // readable, so the general text is used.
    const EngineString why = UnreadableReason(path);
    return fail(why.Empty() ? "cannot be opened" : why.CStr());
  }
  const int64_t size = stream.Size();
  // Checked before the buffer is allocated, so a huge file costs no memory.
  if (size < 0 || size > MaxSoundBankBytes) return fail("larger than a bank may be (4 MiB)");
  std::string text(static_cast<size_t>(size), '\0');
  // A short read counts as a failure, so a cut text is never parsed. An empty file skips the read
  // and is left to the parser to judge.
  if (size > 0 && stream.Read(text.data(), text.size()) != text.size()) return fail("could not be read");
  // The folder is taken from the resolved path, not from the name, so the sound paths are ready to
  // open.
  return ParseSoundBank(name, GetDirectoryPart(path), text, out, error);
}

}  // namespace engine::platform
