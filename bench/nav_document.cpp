// The navigation build document with 6 x 100 traversal entries: read from
// the tagged binary form against a memcpy of the same bytes, and read from
// member-document text against libjsoncpp parsing the same text and reading
// every value. Each iteration runs both sides; the counters give the
// medians and the ratio (targets: binary within 5x of memcpy, text within
// 2x of the peer).
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/stream.h"
#include "world/navbuild/nav_build_document.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

// Six lists of this length make a document of 600 records.
constexpr int32_t EntriesPerList = 100;

// R can be any record type with the three fields set below; its other fields keep their defaults.
template <class R>
void Fill(NavKeyedList<R>& list, const char* prefix) {
  for (int32_t i = 0; i < EntriesPerList; ++i) {
    char name[32];
    // The prefix and number give each entry of a list its own key, a0 to a99 in the first.
    std::snprintf(name, sizeof(name), "%s%d", prefix, i);
    NavKeyedListEntry<R> entry;
    entry.name = InternedString::FromCString(name);
    // Values differ from entry to entry: i = 5 gives true, 1.25 and 5. Quarters are exact in
    // binary, so writing them as text loses nothing.
    entry.record.enabled = (i & 1) != 0;
    entry.record.headScalar = static_cast<float>(i) * 0.25f;
    entry.record.headCount = i;
    list.entries.push_back(entry);
  }
}

NavBuildSettings Document() {
  NavBuildSettings d;
  Fill(d.traversal.listA, "a");
  Fill(d.traversal.listB, "b");
  Fill(d.traversal.listC, "c");
  Fill(d.traversal.listD, "d");
  Fill(d.traversal.listE, "e");
  Fill(d.traversal.listF, "f");
  return d;
}

// The member document as text (the engine reads member text; the writer
// here only prepares the input).
void AppendText(const MemberDocument* value, std::string& out) {
  // Forty characters are ample for %.9g, whose longest results, with sign and exponent, stay under
  // twenty.
  char number[40];
  switch (MemberDocument::GetType(value)) {
    case MemberType::Object: {
      out += '{';
      for (size_t i = 0; i < MemberDocument::GetSize(value); ++i) {
        if (i > 0) out += ',';
        out += '"';
        // Names and strings are written as they are, with no escapes, so they must hold no quotes,
        // backslashes or control characters.
        out += MemberDocument::GetMemberName(value, i);
        out += "\":";
        AppendText(MemberDocument::GetMemberValue(value, i), out);
      }
      out += '}';
      break;
    }
    case MemberType::Array: {
      out += '[';
      for (size_t i = 0; i < MemberDocument::GetSize(value); ++i) {
        if (i > 0) out += ',';
        AppendText(MemberDocument::GetElement(value, i), out);
      }
      out += ']';
      break;
    }
    case MemberType::Bool: out += MemberDocument::GetBool(value) ? "true" : "false"; break;
    case MemberType::Number:
      // Nine significant digits are enough to bring any 32-bit float back unchanged.
      std::snprintf(number, sizeof(number), "%.9g", MemberDocument::GetDouble(value));
      out += number;
      break;
    case MemberType::String:
      out += '"';
      out += MemberDocument::GetStringView(value);
      out += '"';
      break;
    default: out += "null"; break;
  }
}

// The peer reads every value it parsed, as the document reader takes every
// member.
double ReadAll(const Json::Value& value) {
  // Strings and null add nothing to the sum. The caller hands the total to DoNotOptimize, which
  // keeps the walk from being removed.
  double sum = 0.0;
  if (value.isObject() || value.isArray()) {
    for (const Json::Value& child : value) sum += ReadAll(child);
  } else if (value.isNumeric()) {
    sum += value.asDouble();
  } else if (value.isBool()) {
    sum += value.asBool() ? 1.0 : 0.0;
  }
  return sum;
}

// The vector comes by value because nth_element reorders it. For an even count the upper of the
// two middle values is returned: 4, 1, 3, 2 gives 3. An empty list gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}
double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_NavDocumentBinaryVsMemcpy(benchmark::State& state) {
  const NavBuildSettings source = Document();
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  source.WriteBinary(writer);
  // After writing, the position is the length of the document, so just the written bytes are
  // taken.
  const std::vector<uint8_t> bytes(stream.Data(), stream.Data() + stream.Position());
  // The target is allocated once, outside the loop, so the peer's time is the copy alone, while
  // our side also pays for building a new document.
  std::vector<uint8_t> copy(bytes.size());
  std::vector<double> ours, peer;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    NavBuildSettings document;
    const bool ok = document.ReadBinaryTagged(reader);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(document.traversal.listF.entries.data());
    // The clock is read while the document is still alive; it is destroyed at the end of the loop
    // body, outside both timings.
    ours.push_back(Micros(Clock::now() - start));
    start = Clock::now();
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    // This makes the compiler assume the copied bytes are read, so the repeated memcpy cannot be
    // dropped.
    benchmark::ClobberMemory();
    peer.push_back(Micros(Clock::now() - start));
  }
  // Medians keep a few interrupted iterations from moving the result.
  const double a = Median(ours), b = Median(peer);
  state.counters["us_tagged_read"] = a;
  state.counters["us_memcpy"] = b;
  state.counters["ratio"] = b > 0.0 ? a / b : 0.0;
  // The library's own time spans both sides of an iteration, and so does the byte rate; the
  // counters above tell the sides apart.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_NavDocumentBinaryVsMemcpy)->Unit(benchmark::kMicrosecond);

void BM_NavDocumentTextVsJsonPeer(benchmark::State& state) {
  const NavBuildSettings source = Document();
  MemberDocument value;
  source.WriteMember(value);
  std::string text;
  // The text is made once before the loop, so neither side's time includes writing it.
  AppendText(&value, text);
  Json::CharReaderBuilder builder;
  // The peer's reader is built once and reused, so its setup is not timed.
  const std::unique_ptr<Json::CharReader> peerReader(builder.newCharReader());
  std::vector<double> ours, peer;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    MemberDocument parsed;
    const bool ok = MemberDocument::ParseView(text, parsed);
    NavBuildSettings document;
    document.ReadMember(&parsed);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(document.traversal.listF.entries.data());
    ours.push_back(Micros(Clock::now() - start));
    start = Clock::now();
    // The root is new in each iteration, like parsed and document on our side, so both pay for
    // building their trees.
    Json::Value root;
    std::string errors;
    const bool peerOk = peerReader->parse(text.data(), text.data() + text.size(), &root, &errors);
    // Our side moves the values into a document after parsing; this walk, inside the timing, is
    // the peer's counterpart.
    double sum = ReadAll(root);
    benchmark::DoNotOptimize(peerOk);
    benchmark::DoNotOptimize(sum);
    peer.push_back(Micros(Clock::now() - start));
  }
  const double a = Median(ours), b = Median(peer);
  state.counters["us_member_read"] = a;
  state.counters["us_peer_read"] = b;
  state.counters["ratio"] = b > 0.0 ? a / b : 0.0;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NavDocumentTextVsJsonPeer)->Unit(benchmark::kMicrosecond);

}  // namespace
