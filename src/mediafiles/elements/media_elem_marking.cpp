/*
 * Keeps the marks, fades and gain envelope of one audio element, applies the gains to PCM buffers,
 * and reads the values from JSON or a database row. The fields are lengths in seconds: the start
 * side counts from the roll-in, the end side back from the end of the source, and the three intros
 * follow one another. Edits go through an array of positions: BuildMarks makes it from the fields,
 * CheckMarks clamps it, SetMarksArr turns it back into lengths. Mark getters that check store the
 * clamped result, so reading a mark can change the object.
 */
#include "mediafiles/elements/media_elem_marking.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <vector>

#include "base/json/json_value.h"
#include "dsp/analysis/level.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/video/media_buffer.h"
#include "mediafiles/internal/json_keys.h"
#include "mediafiles/internal/number_casts.h"

namespace media {
namespace {

// Freq, SmplRealSize and GAIN_LIST are members of the outer object, the rest of its FONO_INFO
// member. The writer and the reader share these constants, so a changed spelling makes stored
// values read as missing.
constexpr wchar_t kvnm_Freq[] = L"Freq";
constexpr wchar_t kvnm_SmplRealSize[] = L"SmplRealSize";
constexpr wchar_t kvnm_GAIN_LIST[] = L"GAIN_LIST";
constexpr wchar_t kvnm_RollIn[] = L"RollIn";
constexpr wchar_t kvnm_RollOut[] = L"RollOut";
constexpr wchar_t kvnm_FadeIn[] = L"FadeIn";
constexpr wchar_t kvnm_FadeOut[] = L"FadeOut";
constexpr wchar_t kvnm_StartThis[] = L"StartThis";
constexpr wchar_t kvnm_StartNext[] = L"StartNext";
constexpr wchar_t kvnm_Intro[] = L"Intro";
constexpr wchar_t kvnm_Intro2[] = L"Intro2";
constexpr wchar_t kvnm_Intro3[] = L"Intro3";
constexpr wchar_t kvnm_Outro[] = L"Outro";
constexpr wchar_t kvnm_FadeInType[] = L"FadeInType";
constexpr wchar_t kvnm_FadeOutType[] = L"FadeOutType";
constexpr wchar_t kvnm_MarkingGain[] = L"Gain";
constexpr wchar_t kvnm_Loudness[] = L"Loudness";
constexpr wchar_t kvnm_MaxLvl[] = L"MaxLvl";
constexpr wchar_t kvnm_MaxLvlOk[] = L"MaxLvlOk";

// The floor gain of the fades that both readers set.
constexpr double kFadesLeastGainDb = -30.0;

using Id = MediaElemMarkingId;

// The id's numeric value is its slot in the marks and durations arrays, which hold kMediaElemMarks
// doubles.
constexpr unsigned Index(Id id) { return static_cast<unsigned>(id); }

// End-side marks count backwards from the end of the source: with a duration of 200 s, a RollOut
// mark of 5 lies 195 s from the start.
bool IsEndSide(Id id) {
  return id == Id::RollOut || id == Id::FadeOut || id == Id::Outro || id == Id::StartNext;
}

// x = min(x, hi), then max(x, lo): lo wins when hi < lo.
void Into(double& x, double lo, double hi) { x = std::max(std::min(x, hi), lo); }

// One multiplication of the frames [offset, offset + count) of a buffer by
// a gain moving linearly from `from` to `to` (offsets relative to the
// buffer's first frame; the part outside the buffer is cut off).
struct GainRamp {
  // Linear factors, not dB; 1.0 leaves the samples as they are.
  double from;
  double to;
  // Negative when the ramp began before this buffer.
  SampleCounter offset;
  SampleCounter count;
};

// The ramps of one buffer, frames counted at its rate from its start S.
class GainPlan {
 public:
  // The end is exclusive: a buffer of 480 frames starting at 960 covers 960 to 1439, and End() is
  // 1440.
  GainPlan(SampleCounter start, SampleCounter frames, unsigned rate)
      : start_(start), end_(start + frames), rate_(rate) {}

  SampleCounter Start() const { return start_; }
  SampleCounter End() const { return end_; }
  double StartSeconds() const { return static_cast<double>(start_) / rate_; }
  double EndSeconds() const { return static_cast<double>(end_) / rate_; }
  // Ramp edges given in seconds all go through this one conversion, so two neighbouring ramps that
  // share a point meet on the same frame, without gap or overlap.
  SampleCounter At(double seconds) const {
    return AudioPosition::FromSeconds(rate_, seconds).GetSampleCounter();
  }

  void Whole(double gain) { Add(gain, gain, start_, end_); }
  // From `from` at frame `first` to `to` at frame `last` (file frames).
  // Ramps that miss the buffer or change nothing are left out, so that a
  // buffer no gain reaches is not touched at all.
  void Add(double from, double to, SampleCounter first, SampleCounter last) {
    if (last <= first || last <= start_ || first >= end_ || (from == 1.0 && to == 1.0)) return;
    // The ramp keeps its full length instead of being cut to the buffer, which preserves its slope
    // across buffers. For a buffer starting at 48000 and a ramp from 24000 to 72000, the offset is
    // -24000 and the count 48000, so the first frame is already half way through.
    ramps_.push_back({from, to, impl::SaturatingDifference(first, start_),
                      impl::SaturatingDifference(last, first)});
  }
  const std::vector<GainRamp>& Ramps() const { return ramps_; }

 private:
  SampleCounter start_;
  SampleCounter end_;
  unsigned rate_;
  std::vector<GainRamp> ramps_;
};

// The ramps are multiplied in one after another, so overlapping gains combine as a product: a
// common gain of 0.5 where a fade stands at 0.5 leaves 0.25.
void ApplyRamps(AudioBuffer& buffer, const std::vector<GainRamp>& ramps) {
  for (const GainRamp& r : ramps) buffer.ApplyGainFade(r.from, r.to, r.offset, r.count);
}

// The float type that holds every sample of `type` exactly, in its layout.
AudioCodecType WorkingFloatType(AudioCodecType type) {
  const PcmFormatInfo& info = GetPcmFormatInfo(type);
  // A 32-bit float has 24 significant bits, enough for 16-bit and 24-bit integers; 32-bit integers
  // need the 64-bit float.
  const std::uint32_t bits = info.BitsPerSample <= 24 ? 32 : 64;
  return GetPcmCodecType(PcmFormatInfo{bits, bits / 8, true, info.IsPlanar, false});
}

bool IsFloatBuffer(const AudioBuffer& buffer) {
  const PcmFormatInfo& info = GetPcmFormatInfo(buffer.GetAudioCodecType());
  return info.IsFloat && (info.BitsPerSample == 32 || info.BitsPerSample == 64);
}

// Integer samples go through a float copy: the buffer's own gain operations
// change float samples only, and a fade must not be skipped on an integer
// output. Without memory for the copy the buffer is silenced rather than
// played at full gain.
void ApplyRampsThroughFloat(AudioBuffer& buffer, const std::vector<GainRamp>& ramps) {
  const SampleCounter frames = buffer.GetNumPcmSamples();
  const AudioFormat format(WorkingFloatType(buffer.GetAudioCodecType()),
                           buffer.GetSampleFrequency(), buffer.GetNumChannels(), nullptr);
  AudioBufferPtr work = AudioBuffer::Allocate(format, frames);
  if (!work || work->CopyAudioSamplesFrom(buffer) != frames) {
    buffer.ClearAudioSamples(0, frames);
    return;
  }
  ApplyRamps(*work, ramps);
  // A short copy back would leave faded and unfaded frames side by side, so the whole buffer is
  // silenced then too.
  if (buffer.CopyAudioSamplesFrom(*work) != frames) buffer.ClearAudioSamples(0, frames);
}

}  // namespace

// Written out because the envelope has to be cloned: copying the pointer would make both markings
// share one list. A field added to the class must be added here as well, and in ResetMarking.
MediaElemMarking::MediaElemMarking(const MediaElemMarking& other)
    : IMediaElemMarking(other),
      impl::LibraryInitTerm(other),
      freq_(other.freq_),
      sourceDuration_(other.sourceDuration_),
      rollIn_(other.rollIn_),
      rollOut_(other.rollOut_),
      fadeIn_(other.fadeIn_),
      fadeOut_(other.fadeOut_),
      startThis_(other.startThis_),
      startNext_(other.startNext_),
      intro_(other.intro_),
      intro2_(other.intro2_),
      intro3_(other.intro3_),
      outro_(other.outro_),
      loudness_(other.loudness_),
      maxLvl_(other.maxLvl_),
      maxLvlOk_(other.maxLvlOk_),
      commonGain_(other.commonGain_),
      fadesLeastGain_(other.fadesLeastGain_),
      fadeInType_(other.fadeInType_),
      fadeOutType_(other.fadeOutType_),
      gainList_(other.gainList_ ? RubberGainListPtr(other.gainList_->Clone()) : nullptr) {}

void MediaElemMarking::ResetMarking() {
  freq_ = 0;
  sourceDuration_ = rollIn_ = rollOut_ = fadeIn_ = fadeOut_ = 0.0;
  startThis_ = startNext_ = intro_ = intro2_ = intro3_ = outro_ = 0.0;
  loudness_ = maxLvl_ = 0.0;
  maxLvlOk_ = false;
  // With a floor of 1.0 a fade would run from 1 to 1, which GainPlan::Add drops, so fades are
  // without effect until a reader or SetFadesLeastGainDB sets another floor.
  commonGain_ = fadesLeastGain_ = 1.0;
  fadeInType_ = fadeOutType_ = FadeType::None;
  gainList_.reset();
}

// The played length between the roll points: 200 s with a roll-in of 5 and a roll-out of 10 gives
// 185. Rolls that together exceed the source give 0.
double MediaElemMarking::GetDuration() const {
  const double duration = sourceDuration_ - rollIn_ - rollOut_;
  return duration > 0.0 ? duration : 0.0;
}

// Gains are held as factors, so that the audio path multiplies without converting; dB appears in
// these accessors and in the stored forms. 0 dB is the factor 1.0.
double MediaElemMarking::GetCommonGainDB() const { return dsp::ValueToDb(commonGain_); }
double MediaElemMarking::GetFadesLeastGainDB() const { return dsp::ValueToDb(fadesLeastGain_); }
void MediaElemMarking::SetCommonGainDB(double db) { commonGain_ = dsp::DbToValue(db); }
void MediaElemMarking::SetFadesLeastGainDB(double db) { fadesLeastGain_ = dsp::DbToValue(db); }

std::unique_ptr<IMediaElemMarking> MediaElemMarking::Clone() const {
  return std::make_unique<MediaElemMarking>(*this);
}

// --- Gains. -----------------------------------------------------------------

void MediaElemMarking::ApplyFadesRubberGain(MediaBuffer& buffer) const {
  if (buffer.audio) ApplyFadesRubberGain(*buffer.audio);
}

// Collects the ramps first and touches samples last. The buffer's position is taken as a frame
// count in the source at the buffer's own rate; since marks are kept in seconds, that rate need
// not equal freq_.
void MediaElemMarking::ApplyFadesRubberGain(AudioBuffer& buffer) const {
  const unsigned rate = buffer.GetSampleFrequency();
  const SampleCounter frames = buffer.GetNumPcmSamples();
  // This must precede the plan, which divides by the rate.
  if (!buffer.IsPcmAudioBuffer() || rate == 0 || frames <= 0) return;
  GainPlan plan(buffer.GetAudioPositionCounter(), frames, rate);
  const SampleCounter start = plan.Start();
  const SampleCounter end = plan.End();

  if (commonGain_ != 1.0) plan.Whole(commonGain_);

  // With a roll-in of 2 s, a fade-in of 3 s and a rate of 48000, the ramp runs from frame 96000 to
  // 240000. Frames outside the ramp get no fade gain.
  const SampleCounter fadeInBegin = plan.At(rollIn_);
  const SampleCounter fadeInEnd = plan.At(rollIn_ + fadeIn_);
  if (end >= fadeInBegin && start < fadeInEnd)
    plan.Add(fadesLeastGain_, 1.0, fadeInBegin, fadeInEnd);

  // The fade-out ends at the roll-out point, not at the end of the source: a duration of 200 s, a
  // roll-out of 5 and a fade-out of 10 give a ramp from 185 s to 195 s.
  const SampleCounter fadeOutBegin = plan.At(sourceDuration_ - rollOut_ - fadeOut_);
  const SampleCounter fadeOutEnd = plan.At(sourceDuration_ - rollOut_);
  if (start < fadeOutEnd && end >= fadeOutBegin)
    plan.Add(1.0, fadesLeastGain_, fadeOutBegin, fadeOutEnd);

  // The search and the walk below rely on the points being in ascending order of position.
  if (gainList_ && gainList_->GetNumPoints() > 0) {
    const std::vector<GainPoint>& points = gainList_->GetPoints();
    const auto at = [&](std::size_t k) { return plan.At(points[k].position); };
    const double s = plan.StartSeconds();
    // Before the first point the envelope holds its gain, after the last
    // point the last gain.
    const auto next = std::find_if(points.begin(), points.end(),
                                   [s](const GainPoint& p) { return p.position > s; });
    if (points.front().position > plan.EndSeconds()) {
      plan.Whole(points.front().gain);
    } else if (next == points.end()) {
      plan.Whole(points.back().gain);
    } else {
      // Point k is the first one after the buffer's start, so the segment from k - 1 to k covers
      // that start. With points at 0, 10 and 20 s and a buffer from 9.9 to 10.1 s, k is 1; the
      // loop then adds the segment from 10 to 20 s and stops, because the buffer ends before 20 s.
      const std::size_t k = static_cast<std::size_t>(next - points.begin());
      if (k == 0)
        plan.Add(points[0].gain, points[0].gain, start, at(0));
      else
        plan.Add(points[k - 1].gain, points[k].gain, at(k - 1), at(k));
      bool done = false;
      for (std::size_t j = k + 1; j < points.size() && !done; ++j) {
        plan.Add(points[j - 1].gain, points[j].gain, at(j - 1), at(j));
        done = end < at(j);
      }
      // Holds the last gain from the last point to the buffer's end. If that point lies at or past
      // the end, the range is empty and Add drops it.
      if (!done) plan.Add(points.back().gain, points.back().gain, at(points.size() - 1), end);
    }
  }

  // Leaves before the format test, so an integer buffer that no gain reaches is spared the trip
  // through float.
  if (plan.Ramps().empty()) return;
  if (IsFloatBuffer(buffer))
    ApplyRamps(buffer, plan.Ramps());
  else
    ApplyRampsThroughFloat(buffer, plan.Ramps());
}

// --- JSON and database forms. -----------------------------------------------

void MediaElemMarking::GetToJson(JSON::Value& value) const {
  const auto samples = [this](double seconds) { return impl::CountOf<long long>(seconds, freq_); };
  value[kvnm_Freq] = freq_;
  value[kvnm_SmplRealSize] = impl::CountOf<unsigned long long>(sourceDuration_, freq_);
  // Without an envelope the key is left out, and SetFromJson then keeps gainList_ null.
  if (gainList_) gainList_->GetToJson(value[kvnm_GAIN_LIST], freq_);
  JSON::Value& info = value[impl::kvnm_FONO_INFO];
  info[kvnm_RollIn] = samples(rollIn_);
  info[kvnm_RollOut] = samples(rollOut_);
  info[kvnm_FadeIn] = samples(fadeIn_);
  info[kvnm_FadeOut] = samples(fadeOut_);
  info[kvnm_StartThis] = samples(startThis_);
  info[kvnm_StartNext] = samples(startNext_);
  info[kvnm_Intro] = samples(intro_);
  info[kvnm_Intro2] = samples(intro2_);
  info[kvnm_Intro3] = samples(intro3_);
  info[kvnm_Outro] = samples(outro_);
  info[kvnm_FadeInType] = FadeTypeToCode(fadeInType_);
  info[kvnm_FadeOutType] = FadeTypeToCode(fadeOutType_);
  // The floor gain of the fades is not among the stored values; both readers set it to
  // kFadesLeastGainDb.
  info[kvnm_MarkingGain] = dsp::ValueToDb(commonGain_);
  info[kvnm_Loudness] = loudness_;
  info[kvnm_MaxLvl] = maxLvl_;
  info[kvnm_MaxLvlOk] = maxLvlOk_ ? 1u : 0u;
}

bool MediaElemMarking::SetFromJson(const JSON::Value& json) {
  ResetMarking();
  const JSON::Value* found = json.Find(impl::kvnm_FONO_INFO);
  // No FONO_INFO counts as success and leaves the marking in its reset state; a GAIN_LIST beside
  // it is not read then.
  if (found == nullptr) return true;
  if (found->Type() != JSON::ObjectType_Object) return false;
  const JSON::Value& info = *found;
  const std::uint32_t freq = json.TryGet<unsigned int>(kvnm_Freq, 0);
  const unsigned long long size = json.TryGet<unsigned long long>(kvnm_SmplRealSize, 0);
  // Tested before any field is assigned, so this failure leaves a reset marking, and the divisions
  // below never see a zero rate.
  if (freq == 0) return false;
  const double rate = freq;
  // Counts of samples become seconds: 96000 at 48000 Hz is 2 s. A missing key gives 0.
  const auto seconds = [&info, rate](const wchar_t* key) {
    return static_cast<double>(info.TryGet<long long>(key, 0)) / rate;
  };
  freq_ = freq;
  sourceDuration_ = static_cast<double>(size) / rate;
  // Negative rolls are cut to 0 here; the other lengths keep their sign, and BuildMarks deals with
  // negative ones.
  rollIn_ = std::max(seconds(kvnm_RollIn), 0.0);
  rollOut_ = std::max(seconds(kvnm_RollOut), 0.0);
  intro_ = seconds(kvnm_Intro);
  intro2_ = seconds(kvnm_Intro2);
  intro3_ = seconds(kvnm_Intro3);
  outro_ = seconds(kvnm_Outro);
  fadeIn_ = seconds(kvnm_FadeIn);
  fadeOut_ = seconds(kvnm_FadeOut);
  startThis_ = seconds(kvnm_StartThis);
  startNext_ = seconds(kvnm_StartNext);
  fadeInType_ = FadeTypeFromJson(info, kvnm_FadeInType);
  fadeOutType_ = FadeTypeFromJson(info, kvnm_FadeOutType);
  commonGain_ = dsp::DbToValue(info.TryGet<double>(kvnm_MarkingGain, 0.0));
  fadesLeastGain_ = dsp::DbToValue(kFadesLeastGainDb);
  loudness_ = info.TryGet<double>(kvnm_Loudness, 0.0);
  maxLvl_ = info.TryGet<double>(kvnm_MaxLvl, 0.0);
  maxLvlOk_ = info.TryGet<unsigned int>(kvnm_MaxLvlOk, 0) != 0;
  gainList_.reset();
  const JSON::Value* gains = json.Find(kvnm_GAIN_LIST);
  if (gains == nullptr) return true;
  gainList_ = std::make_shared<RubberGainList>();
  // A failure here returns false with the marks and gains above already set, so a caller that goes
  // on using the object has new values in it.
  return gainList_->SetFromJson(*gains, freq_);
}

// The loader must not be null. The row supplies no envelope, so gainList_ stays null after the
// reset.
void MediaElemMarking::SetFromDb(DbMediaElemLoaderPtr loader) {
  ResetMarking();
  IDbMediaElemLoader& row = *loader;
  const std::int32_t freq = row.GetInt("Freq", 0);
  const std::int32_t size = row.GetInt("SmplSize", 0);
  const std::int32_t start = row.GetInt("Ph_Start", 0);
  // A length counted back from the end of the source, not a position: it becomes rollOut_, which
  // is subtracted from the duration.
  const std::int32_t stop = row.GetInt("Ph_Stop", 0);
  const std::int32_t intro = row.GetInt("Intro", 0);
  const std::int32_t intro2 = row.GetInt("Intro2", 0);
  const std::int32_t intro3 = row.GetInt("Intro3", 0);
  const std::int32_t outro = row.GetInt("Outro", 0);
  const std::int32_t fadeIn = row.GetInt("FadeIN", 0);
  const std::int32_t fadeOut = row.GetInt("FadeOUT", 0);
  // The row keeps the two start marks under each other's names.
  const std::int32_t startThis = row.GetInt("StartNext", 0);
  const std::int32_t startNext = row.GetInt("StartThis", 0);
  // A missing or zero frequency leaves the marking reset, and unlike SetFromJson the caller gets
  // no sign of it.
  if (freq == 0) return;
  freq_ = static_cast<std::uint32_t>(freq);
  const double rate = freq_;
  sourceDuration_ = size / rate;
  rollIn_ = std::max(start / rate, 0.0);
  rollOut_ = std::max(stop / rate, 0.0);
  intro_ = intro / rate;
  intro2_ = intro2 / rate;
  intro3_ = intro3 / rate;
  outro_ = outro / rate;
  fadeIn_ = fadeIn / rate;
  fadeOut_ = fadeOut / rate;
  startThis_ = startThis / rate;
  startNext_ = startNext / rate;
  // A missing column gives code 0, which is Linear, the same default as in the JSON reader.
  fadeInType_ = FadeTypeFromCode(row.GetInt("FadeInType", 0));
  fadeOutType_ = FadeTypeFromCode(row.GetInt("FadeOutType", 0));
  commonGain_ = dsp::DbToValue(row.GetDouble("Gain", 0.0));
  fadesLeastGain_ = dsp::DbToValue(kFadesLeastGainDb);
  loudness_ = row.GetDouble("loudness", 0.0);
  maxLvl_ = row.GetDouble("MaxLvl", 0.0);
  maxLvlOk_ = row.GetInt("MaxLvlOk", 0) != 0;
}

// --- Marks. -----------------------------------------------------------------

void MediaElemMarking::BuildMarks(double* m) const {
  m[Index(Id::RollIn)] = std::max(rollIn_, 0.0);
  m[Index(Id::RollOut)] = std::max(rollOut_, 0.0);
  m[Index(Id::FadeIn)] = std::max(rollIn_, rollIn_ + fadeIn_);
  m[Index(Id::FadeOut)] = std::max(rollOut_, rollOut_ + fadeOut_);
  m[Index(Id::Intro)] = std::max(rollIn_, rollIn_ + intro_);
  m[Index(Id::Intro2)] = std::max(rollIn_ + intro_, rollIn_ + intro_ + intro2_);
  m[Index(Id::Intro3)] = std::max(rollIn_ + intro_ + intro2_, rollIn_ + intro_ + intro2_ + intro3_);
  m[Index(Id::Outro)] = std::max(rollOut_, rollOut_ + outro_);
  // The start marks have no lower bound: a negative value places them before the roll-in, or
  // beyond the roll-out towards the end.
  m[Index(Id::StartThis)] = rollIn_ + startThis_;
  m[Index(Id::StartNext)] = rollOut_ + startNext_;
}

void MediaElemMarking::CheckMarks(double* m) {
  const double d = sourceDuration_;
  // A duration of 0 means there is no range to clamp to, so the marks stay as they are.
  if (d == 0.0) return;
  double& rollIn = m[Index(Id::RollIn)];
  double& rollOut = m[Index(Id::RollOut)];
  double& fadeIn = m[Index(Id::FadeIn)];
  double& outro = m[Index(Id::Outro)];
  // The order matters, since each limit uses marks already clamped. The roll-in wins over the
  // roll-out: with a duration of 10, a roll-in of 12 becomes 10 and a roll-out of 3 then becomes
  // 0. StartThis and StartNext are not clamped.
  Into(rollIn, 0.0, d);
  Into(rollOut, 0.0, d - rollIn);
  Into(fadeIn, rollIn, d - rollOut);
  // Keeps the fades from overlapping, at the expense of the fade-out: with a duration of 10 and
  // the fade-in ending at 6, a FadeOut mark of 7 becomes 4.
  Into(m[Index(Id::FadeOut)], rollOut, d - fadeIn);
  Into(outro, rollOut, d - rollIn);
  for (Id intro : {Id::Intro, Id::Intro2, Id::Intro3}) Into(m[Index(intro)], rollIn, d - outro);
}

void MediaElemMarking::SetMarksArr(const double* marks, bool check) {
  double m[kMediaElemMarks];
  // Works on a copy, so the clamping does not show in the caller's array.
  std::copy(marks, marks + kMediaElemMarks, m);
  if (check) CheckMarks(m);
  // The roll point has to be stored first, because the lengths below are measured from the new
  // rollIn_; the same holds for rollOut_ further down.
  rollIn_ = std::max(m[Index(Id::RollIn)], 0.0);
  fadeIn_ = std::max(m[Index(Id::FadeIn)] - rollIn_, 0.0);
  startThis_ = m[Index(Id::StartThis)] - rollIn_;
  intro_ = std::max(m[Index(Id::Intro)] - rollIn_, 0.0);
  // Subtracts the intro length just computed. Marks at 2, 7, 10 and 14 give lengths 5, 3 and 4. An
  // Intro2 mark lying before Intro gives length 0, so BuildMarks then reports it at the Intro
  // mark.
  intro2_ = std::max(m[Index(Id::Intro2)] - rollIn_ - intro_, 0.0);
  intro3_ = std::max(m[Index(Id::Intro3)] - rollIn_ - intro_ - intro2_, 0.0);
  rollOut_ = std::max(m[Index(Id::RollOut)], 0.0);
  fadeOut_ = std::max(m[Index(Id::FadeOut)] - rollOut_, 0.0);
  startNext_ = m[Index(Id::StartNext)] - rollOut_;
  outro_ = std::max(m[Index(Id::Outro)] - rollOut_, 0.0);
}

void MediaElemMarking::Normalise() {
  double m[kMediaElemMarks];
  BuildMarks(m);
  SetMarksArr(m, true);
}

// With `check` the clamped marks are written back to the fields before they are reported.
void MediaElemMarking::GetMarksArr(double* marks, bool check) {
  if (check) Normalise();
  BuildMarks(marks);
}

void MediaElemMarking::CheckMarks(bool twice) {
  Normalise();
  if (twice) Normalise();
}

double MediaElemMarking::GetMark(MediaElemMarkingId id, bool check) {
  double m[kMediaElemMarks];
  GetMarksArr(m, check);
  return m[Index(id)];
}

void MediaElemMarking::SetMark(MediaElemMarkingId id, double x, bool check) {
  // Done before the marks are built, so that the comparisons below see clamped positions.
  if (check) Normalise();
  double m[kMediaElemMarks];
  BuildMarks(m);
  // Marks lying on the moved one go with it; a start mark also when the
  // moved roll point passes over it. The moved mark itself changes last, so
  // every test compares with its old place.
  const double from = m[Index(id)];
  // Exact comparison of doubles works here because a zero length makes BuildMarks compute the very
  // same sum for both marks.
  const auto drag = [&m, x, from](std::initializer_list<Id> ids) {
    for (Id d : ids)
      if (m[Index(d)] == from) m[Index(d)] = x;
  };
  // When RollIn moves from 2 to 5, a StartThis at 4 is passed over and goes to 5, while one at 7
  // stays and its stored length shrinks from 5 to 2.
  const auto dragStart = [&m, x, from](Id mark) {
    double& s = m[Index(mark)];
    if (s == from || (from < s && s < x) || (x < s && s < from)) s = x;
  };
  switch (id) {
    case Id::RollIn:
      drag({Id::FadeIn, Id::Intro, Id::Intro2, Id::Intro3});
      dragStart(Id::StartThis);
      break;
    case Id::Intro:
      drag({Id::Intro2, Id::Intro3});
      break;
    case Id::Intro2:
      drag({Id::Intro3});
      break;
    case Id::RollOut:
      drag({Id::FadeOut, Id::Outro});
      dragStart(Id::StartNext);
      break;
    default:
      break;
  }
  m[Index(id)] = x;
  // Clamps whatever `check` says; that flag governs just the pass before the move. SetMarksArr
  // gets false because the work is done here.
  CheckMarks(m);
  SetMarksArr(m, false);
}

void MediaElemMarking::GetMarksDurationArr(double* out) {
  // Without a duration there is nothing to clamp to, so the fields are left unchanged.
  if (sourceDuration_ != 0.0) Normalise();
  out[Index(Id::RollIn)] = std::max(rollIn_, 0.0);
  out[Index(Id::RollOut)] = std::max(rollOut_, 0.0);
  out[Index(Id::FadeIn)] = std::max(fadeIn_, 0.0);
  out[Index(Id::FadeOut)] = std::max(fadeOut_, 0.0);
  out[Index(Id::Intro)] = std::max(intro_, 0.0);
  // Intro lengths are reported from the roll-in, not from the previous intro: stored 5, 3 and 4
  // come out as 5, 8 and 12. A stored 0 is reported as 0 rather than as the end of the intro
  // before it.
  out[Index(Id::Intro2)] = intro2_ == 0.0 ? 0.0 : std::max(intro_ + intro2_, 0.0);
  out[Index(Id::Intro3)] = intro3_ == 0.0 ? 0.0 : std::max(intro_ + intro2_ + intro3_, 0.0);
  out[Index(Id::Outro)] = std::max(outro_, 0.0);
  out[Index(Id::StartThis)] = startThis_;
  out[Index(Id::StartNext)] = startNext_;
}

double MediaElemMarking::GetMarkDuration(MediaElemMarkingId id) {
  double durations[kMediaElemMarks];
  GetMarksDurationArr(durations);
  return durations[Index(id)];
}

void MediaElemMarking::SetMarkDuration(MediaElemMarkingId id, double seconds) {
  // Has to come before BuildMarks, since it may normalise the fields the marks are built from.
  const double present = GetMarkDuration(id);
  double m[kMediaElemMarks];
  BuildMarks(m);
  // Moves the mark by the change in length: an Intro2 mark at 10 with a length of 8, asked for 9,
  // goes to 11. End-side marks and lengths both grow away from the end, so the same sum serves
  // them.
  SetMark(id, m[Index(id)] + (seconds - present), true);
}

double MediaElemMarking::GetMarkFromStart(MediaElemMarkingId id) {
  const double mark = GetMark(id, true);
  return IsEndSide(id) ? sourceDuration_ - mark : mark;
}

double MediaElemMarking::GetMarkFromRollIn(MediaElemMarkingId id) {
  // Kept as a separate statement because the call may change rollIn_; in a single expression the
  // old value could be read first.
  const double fromStart = GetMarkFromStart(id);
  return fromStart - rollIn_;
}

void MediaElemMarking::SetMarkFromStart(MediaElemMarkingId id, double seconds) {
  // The mirror of GetMarkFromStart: with a duration of 200, placing RollOut at 195 s sets its mark
  // to 5.
  SetMark(id, IsEndSide(id) ? sourceDuration_ - seconds : seconds, true);
}

void MediaElemMarking::SetMarkFromRollIn(MediaElemMarkingId id, double seconds) {
  // Uses the roll-in from before the move, so for RollIn itself `seconds` acts as a shift: 3 on a
  // roll-in of 2 asks for 5.
  SetMarkFromStart(id, seconds + rollIn_);
}

// --- Factories. -------------------------------------------------------------

IMediaElemMarkingPtr CreateMediaElemMarkingObject() { return std::make_shared<MediaElemMarking>(); }

IMediaElemMarkingPtr CreateMediaElemMarkingObject(const JSON::Value& json) {
  auto marking = std::make_shared<MediaElemMarking>();
  // A bad envelope alone also gives null, and the partly filled marking is released. JSON without
  // FONO_INFO gives a marking with default values, not null.
  if (!marking->SetFromJson(json)) return nullptr;
  return marking;
}

}  // namespace media
