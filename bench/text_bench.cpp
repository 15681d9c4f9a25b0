// UTF-8 <-> wide conversion against glibc's iconv, side by side. Both sides
// return a fresh std::wstring / std::string; iconv keeps one descriptor open.
//
// The inputs are generated text that never repeats itself (a short sample
// repeated would let the branch predictor learn it by heart): word lengths,
// letters, punctuation and the switches between scripts are drawn from a
// fixed-seed generator, so every run sees the same bytes. Throughput is
// counted in UTF-8 bytes for both directions.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/text/text.h"

namespace {

// splitmix64: small, fast, and the same sequence on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
  unsigned Between(unsigned lo, unsigned hi) { return lo + Below(hi - lo + 1); }
  bool Chance(unsigned percent) { return Below(100) < percent; }

 private:
  std::uint64_t state_;
};

void PutUtf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Letters weighted roughly by how often they occur in running text.
const char kEnglish[] =
    "eeeeeeeeeeeettttttttaaaaaaaaooooooooiiiiiiinnnnnnnsssssshhhhhhrrrrrrddddllllcccuuummwwffggyypp"
    "bbvkjxqz";
const char32_t kRussian[] =
    U"оооооооооеееееееааааааааииииииинннннннтттттттссссссррррррвввввллллл"
    U"ккккмммдддддпппуууяяыыьзззббгггчйххжшюцщэфъё";

void Word(Random& r, std::string& s, const char* letters, std::size_t count, unsigned maxLength) {
  const unsigned length = r.Between(1, r.Chance(70) ? 7 : maxLength);
  for (unsigned i = 0; i < length; ++i) s += letters[r.Below(static_cast<unsigned>(count))];
}

void RussianWord(Random& r, std::string& s, bool capital) {
  const unsigned length = r.Between(1, r.Chance(70) ? 8 : 14);
  constexpr unsigned kCount = sizeof kRussian / sizeof kRussian[0] - 1;
  for (unsigned i = 0; i < length; ++i) {
    char32_t c = kRussian[r.Below(kCount)];
    if (i == 0 && capital) c = c == U'ё' ? U'Ё' : c - 0x20;
    PutUtf8(s, c);
  }
}

void Number(Random& r, std::string& s) {
  s += std::to_string(r.Below(r.Chance(50) ? 100 : 100000));
}

// Log lines: time stamp, thread id, a message of English words and numbers.
void LatinLine(Random& r, std::string& s, unsigned& clock) {
  clock += r.Below(5000);
  char head[48];
  std::snprintf(head, sizeof head, "2024/03/09 %02u:%02u:%02u.%03u @ %08x @ ", clock / 3600000 % 24,
                clock / 60000 % 60, clock / 1000 % 60, clock % 1000,
                static_cast<unsigned>(r.Next()));
  s += head;
  const unsigned words = r.Between(3, 14);
  for (unsigned i = 0; i < words; ++i) {
    if (i) s += r.Chance(10) ? ", " : " ";
    if (r.Chance(15)) {
      Number(r, s);
    } else {
      Word(r, s, kEnglish, sizeof kEnglish - 1, 12);
    }
  }
  s += ".\n";
}

// Russian prose: words of Cyrillic letters between spaces and punctuation.
void RussianSentence(Random& r, std::string& s) {
  const unsigned words = r.Between(3, 18);
  for (unsigned i = 0; i < words; ++i) {
    if (i) s += r.Chance(12) ? ", " : r.Chance(3) ? " - " : " ";
    if (r.Chance(4)) {
      Number(r, s);
    } else {
      RussianWord(r, s, i == 0);
    }
  }
  s += r.Chance(10) ? "!\n" : ". ";
}

// Chinese prose: runs of ideographs with full-width punctuation, now and
// then a number or a Latin acronym.
void ChineseSentence(Random& r, std::string& s) {
  const unsigned clauses = r.Between(1, 4);
  for (unsigned c = 0; c < clauses; ++c) {
    const unsigned length = r.Between(3, 24);
    for (unsigned i = 0; i < length; ++i) {
      if (r.Chance(2)) {
        Number(r, s);
      } else if (r.Chance(1)) {
        s += "USB";
      } else {
        PutUtf8(s, 0x4E00 + r.Below(0x51A6));  // CJK unified ideographs
      }
    }
    PutUtf8(s, c + 1 == clauses ? U'。' : U'，');
  }
  if (r.Chance(15)) s += '\n';
}

// User-facing text of several languages: English words, accented Latin,
// Cyrillic, Greek, Chinese, currency signs and emoji side by side.
void MixedSentence(Random& r, std::string& s) {
  const unsigned words = r.Between(3, 16);
  for (unsigned i = 0; i < words; ++i) {
    if (i) s += r.Chance(10) ? ", " : " ";
    const unsigned kind = r.Below(100);
    if (kind < 35) {
      Word(r, s, kEnglish, sizeof kEnglish - 1, 12);
    } else if (kind < 50) {  // Latin with accents inside the word
      const unsigned length = r.Between(2, 10);
      for (unsigned k = 0; k < length; ++k) {
        if (r.Chance(20)) {
          static const char32_t kAccented[] = U"äöüßéèêàçñåøæ";
          PutUtf8(s, kAccented[r.Below(sizeof kAccented / sizeof kAccented[0] - 1)]);
        } else {
          s += kEnglish[r.Below(sizeof kEnglish - 1)];
        }
      }
    } else if (kind < 70) {
      RussianWord(r, s, r.Chance(10));
    } else if (kind < 78) {
      const unsigned length = r.Between(2, 9);
      for (unsigned k = 0; k < length; ++k) PutUtf8(s, 0x3B1 + r.Below(25));  // Greek small letters
    } else if (kind < 90) {
      const unsigned length = r.Between(1, 6);
      for (unsigned k = 0; k < length; ++k) PutUtf8(s, 0x4E00 + r.Below(0x51A6));
    } else if (kind < 95) {
      Number(r, s);
      PutUtf8(s, r.Chance(50) ? U'€' : U'₽');
    } else {
      PutUtf8(s, 0x1F600 + r.Below(0x50));  // emoticons
    }
  }
  s += ". ";
}

enum Kind { kLatin, kCyrillic, kCjk, kMixed };
const char* const kKindNames[] = {"latin", "cyrillic", "cjk", "mixed"};

std::string Generate(int kind, std::size_t size, unsigned piece) {
  Random r((static_cast<std::uint64_t>(kind) << 32) + piece);
  unsigned clock = 7 * 3600000 + piece * 60000;
  std::string s;
  s.reserve(size + 256);
  while (s.size() < size) {
    switch (kind) {
      case kLatin:
        LatinLine(r, s, clock);
        break;
      case kCyrillic:
        RussianSentence(r, s);
        break;
      case kCjk:
        ChineseSentence(r, s);
        break;
      default:
        MixedSentence(r, s);
        break;
    }
  }
  return s;
}

// Consecutive calls take different texts, at least 1 MB of them in turn, so
// that not even the small ones are seen often enough to be learnt.
struct Inputs {
  std::vector<std::string> utf8;
  std::vector<std::wstring> wide;
  std::size_t bytes = 0;  // UTF-8 bytes over all pieces
  std::size_t next = 0;

  explicit Inputs(const benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(1));
    const std::size_t pieces = std::max<std::size_t>(1, (1u << 20) / size);
    for (unsigned i = 0; i < pieces; ++i) {
      utf8.push_back(Generate(static_cast<int>(state.range(0)), size, i));
      wide.push_back(text::UTF8_UTF16(utf8.back()));
      bytes += utf8.back().size();
    }
  }
  std::size_t Next() {
    const std::size_t i = next;
    next = next + 1 == utf8.size() ? 0 : next + 1;
    return i;
  }
};

struct Iconv {
  iconv_t cd;
  Iconv(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Iconv() { iconv_close(cd); }
  void Run(const char* in, std::size_t inBytes, char* out, std::size_t outBytes,
           std::size_t& written) {
    char* src = const_cast<char*>(in);
    char* dst = out;
    std::size_t left = outBytes;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &src, &inBytes, &dst, &left);
    written = outBytes - left;
  }
};

// Bytes per call: the average over the pieces, all of which a run of any
// length sees about equally often.
void Label(benchmark::State& state, const Inputs& in) {
  state.SetLabel(kKindNames[state.range(0)]);
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * in.bytes / in.utf8.size()));
}

void Utf8ToWide_Node(benchmark::State& state) {
  Inputs in(state);
  for (auto _ : state) benchmark::DoNotOptimize(text::UTF8_UTF16(in.utf8[in.Next()]));
  Label(state, in);
}

void Utf8ToWide_Iconv(benchmark::State& state) {
  Inputs in(state);
  Iconv conv("WCHAR_T", "UTF-8");
  for (auto _ : state) {
    const std::string& input = in.utf8[in.Next()];
    std::wstring out(input.size(), L'\0');
    std::size_t written;
    conv.Run(input.data(), input.size(), reinterpret_cast<char*>(out.data()),
             out.size() * sizeof(wchar_t), written);
    out.resize(written / sizeof(wchar_t));
    benchmark::DoNotOptimize(out);
  }
  Label(state, in);
}

void WideToUtf8_Node(benchmark::State& state) {
  Inputs in(state);
  for (auto _ : state) benchmark::DoNotOptimize(text::UTF16_UTF8(in.wide[in.Next()]));
  Label(state, in);
}

void WideToUtf8_Iconv(benchmark::State& state) {
  Inputs in(state);
  Iconv conv("UTF-8", "WCHAR_T");
  for (auto _ : state) {
    const std::wstring& wide = in.wide[in.Next()];
    std::string out(wide.size() * 4, '\0');
    std::size_t written;
    conv.Run(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t), out.data(),
             out.size(), written);
    out.resize(written);
    benchmark::DoNotOptimize(out);
  }
  Label(state, in);
}

// A few kilobytes (a message, a settings file) and a few hundred (a log).
void Sizes(benchmark::internal::Benchmark* b) {
  for (int kind = kLatin; kind <= kMixed; ++kind) {
    b->Args({kind, 4 * 1024});
    b->Args({kind, 256 * 1024});
  }
}

BENCHMARK(Utf8ToWide_Node)->Apply(Sizes);
BENCHMARK(Utf8ToWide_Iconv)->Apply(Sizes);
BENCHMARK(WideToUtf8_Node)->Apply(Sizes);
BENCHMARK(WideToUtf8_Iconv)->Apply(Sizes);

}  // namespace
