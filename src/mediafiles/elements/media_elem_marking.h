#pragma once
// The marks of one playout element's source file: where playing starts and
// stops inside the file (roll-in from the start, roll-out back from the
// end), the lengths of the fade-in, the fade-out, three intro sections and
// the outro, the start-this and start-next marks, the element's common gain
// with the floor gain of its fades, two level figures and an optional
// rubber-gain envelope. Times are seconds inside; the JSON form and the
// database row count samples at the marking's rate ("Freq").
//
// Besides holding and converting, a marking keeps its marks within the
// file's length (the marks vector below), moves one mark at a time dragging
// the marks that go with it, and applies the common gain, the two fades and
// the envelope to audio (ApplyFadesRubberGain).
//
// JSON (in the element's object): top-level "Freq", "SmplRealSize" (the
// file's length in samples) and, with an envelope, "GAIN_LIST" (its compact
// form); in "FONO_INFO" the ten marks in samples ("RollIn", "RollOut",
// "FadeIn", "FadeOut", "StartThis", "StartNext", "Intro", "Intro2",
// "Intro3", "Outro"), the fade curve codes "FadeInType" and "FadeOutType",
// "Gain" (common gain in dB), "Loudness", "MaxLvl" and "MaxLvlOk". The floor
// gain is not stored: both readers set it to -30 dB.
// Database columns: "Freq", "SmplSize", "Ph_Start", "Ph_Stop", "Intro",
// "Intro2", "Intro3", "Outro", "FadeIN", "FadeOUT", "StartNext" (which holds
// the start-this mark), "StartThis" (the start-next mark), "FadeInType",
// "FadeOutType", "Gain", "loudness", "MaxLvl", "MaxLvlOk".
// Thread contract: owner thread. The envelope object is shared with whoever
// asked for it (GetRubberGainList); a copy holds its own.

#include <cstdint>
#include <memory>

#include "media/format/library_init_term.h"
#include "mediafiles/elements/db_media_elem_loader.h"
#include "mediafiles/elements/fade_type.h"
#include "mediafiles/elements/rubber_gain_list.h"

namespace JSON {
class Value;
}

namespace media {

class AudioBuffer;
class MediaBuffer;

// The ten marks of a marks vector, in its order. Each is a time in seconds
// from the file's start, except the end-side marks RollOut, FadeOut, Outro
// and StartNext, which count back from the file's end.
enum class MediaElemMarkingId : std::uint32_t {
  RollIn = 0,     // start of playing: RollIn
  RollOut = 1,    // end of playing: RollOut
  FadeIn = 2,     // end of the fade-in: RollIn + FadeIn
  FadeOut = 3,    // start of the fade-out: RollOut + FadeOut
  Intro = 4,      // end of the first intro: RollIn + Intro
  Intro2 = 5,     // end of the second: RollIn + Intro + Intro2
  Intro3 = 6,     // end of the third: RollIn + Intro + Intro2 + Intro3
  Outro = 7,      // start of the outro: RollOut + Outro
  StartThis = 8,  // RollIn + StartThis
  StartNext = 9,  // RollOut + StartNext
};
inline constexpr unsigned kMediaElemMarks = 10;

class IMediaElemMarking {
 public:
  virtual ~IMediaElemMarking() = default;

  // Every field back to its initial value; the envelope released.
  virtual void ResetMarking() = 0;
  virtual std::uint32_t GetFreq() const = 0;
  virtual double GetSourceDuration() const = 0;
  // The playing length: the file's length less roll-in and roll-out, 0 when
  // that is not above 0.
  virtual double GetDuration() const = 0;
  virtual double GetRollIn() const = 0;
  virtual double GetRollOut() const = 0;
  virtual double GetFadeIn() const = 0;
  virtual double GetFadeOut() const = 0;
  virtual double GetStartThis() const = 0;
  virtual double GetStartNext() const = 0;
  virtual double GetOutro() const = 0;
  virtual FadeType GetFadeInType() const = 0;
  virtual FadeType GetFadeOutType() const = 0;
  virtual double GetCommonGain() const = 0;
  virtual double GetCommonGainDB() const = 0;
  virtual double GetFadesLeastGain() const = 0;
  virtual double GetFadesLeastGainDB() const = 0;
  // The held envelope itself (empty when none).
  virtual RubberGainListPtr GetRubberGainList() const = 0;

  // The setters store what they are given, unchecked.
  virtual void SetFreq(std::uint32_t freq) = 0;
  virtual void SetSourceDuration(double seconds) = 0;
  virtual void SetRollIn(double seconds) = 0;
  virtual void SetRollOut(double seconds) = 0;
  virtual void SetFadeIn(double seconds) = 0;
  virtual void SetFadeOut(double seconds) = 0;
  virtual void SetStartThis(double seconds) = 0;
  virtual void SetStartNext(double seconds) = 0;
  virtual void SetFadeInType(FadeType type) = 0;
  virtual void SetFadeOutType(FadeType type) = 0;
  virtual void SetCommonGain(double gain) = 0;
  virtual void SetCommonGainDB(double db) = 0;
  virtual void SetFadesLeastGain(double gain) = 0;
  virtual void SetFadesLeastGainDB(double db) = 0;
  // Holds the list itself; an empty pointer drops the envelope.
  virtual void SetRubberGainList(RubberGainListPtr list) = 0;

  // The audio buffer of `buffer`, if it has one, as below.
  virtual void ApplyFadesRubberGain(MediaBuffer& buffer) const = 0;
  // Multiplies the samples of a PCM buffer, placed by its position in the
  // file, by the common gain, the fade-in and fade-out ramps (from the floor
  // gain to 1.0 and back, linear in the factor) and the envelope. Any PCM
  // type: integer samples are worked on as floats and converted back
  // (clamped); a buffer whose conversion cannot get memory is silenced
  // rather than played without its gains. A buffer that no gain reaches is
  // left as it is.
  virtual void ApplyFadesRubberGain(AudioBuffer& buffer) const = 0;

  // Sets the members in the object `value` (an undefined value becomes
  // one); members it does not write stay. Throws JSON::Exception for a
  // value of another kind or a "FONO_INFO" that is not an object.
  virtual void GetToJson(JSON::Value& value) const = 0;
  // Resets, then reads. True without "FONO_INFO" (the marking stays reset)
  // and, with an envelope, the envelope's answer; false, reset, for a
  // "FONO_INFO" that is not an object or a missing or 0 "Freq". Members of
  // the wrong kind read as 0. Throws JSON::Exception when `json` is not an
  // object.
  virtual bool SetFromJson(const JSON::Value& json) = 0;
  // Resets, then reads the row; with a "Freq" of 0 it stays reset. The
  // envelope is not in the row.
  virtual void SetFromDb(DbMediaElemLoaderPtr loader) = 0;

  // The mark operations keep the marks consistent first (see
  // MediaElemMarking::CheckMarks). Durations: a mark's length (Intro2 and
  // Intro3 counted from the end of the roll-in, and 0 when their own
  // length is 0); setting one moves the mark by the difference.
  virtual void SetMarkDuration(MediaElemMarkingId id, double seconds) = 0;
  virtual double GetMarkDuration(MediaElemMarkingId id) = 0;
  // Times from the file's start, or from the roll-in point.
  virtual void SetMarkFromStart(MediaElemMarkingId id, double seconds) = 0;
  virtual void SetMarkFromRollIn(MediaElemMarkingId id, double seconds) = 0;
  virtual double GetMarkFromStart(MediaElemMarkingId id) = 0;
  virtual double GetMarkFromRollIn(MediaElemMarkingId id) = 0;

  // A copy with its own envelope.
  virtual std::unique_ptr<IMediaElemMarking> Clone() const = 0;
};

using IMediaElemMarkingPtr = std::shared_ptr<IMediaElemMarking>;

class MediaElemMarking : public IMediaElemMarking, private impl::LibraryInitTerm {
 public:
  MediaElemMarking() = default;
  // Copies every field; the copy's envelope is a clone of this one's.
  MediaElemMarking(const MediaElemMarking& other);
  MediaElemMarking& operator=(const MediaElemMarking&) = delete;

  void ResetMarking() override;
  std::uint32_t GetFreq() const override { return freq_; }
  double GetSourceDuration() const override { return sourceDuration_; }
  double GetDuration() const override;
  double GetRollIn() const override { return rollIn_; }
  double GetRollOut() const override { return rollOut_; }
  double GetFadeIn() const override { return fadeIn_; }
  double GetFadeOut() const override { return fadeOut_; }
  double GetStartThis() const override { return startThis_; }
  double GetStartNext() const override { return startNext_; }
  double GetOutro() const override { return outro_; }
  FadeType GetFadeInType() const override { return fadeInType_; }
  FadeType GetFadeOutType() const override { return fadeOutType_; }
  double GetCommonGain() const override { return commonGain_; }
  double GetCommonGainDB() const override;
  double GetFadesLeastGain() const override { return fadesLeastGain_; }
  double GetFadesLeastGainDB() const override;
  RubberGainListPtr GetRubberGainList() const override { return gainList_; }

  void SetFreq(std::uint32_t freq) override { freq_ = freq; }
  void SetSourceDuration(double seconds) override { sourceDuration_ = seconds; }
  void SetRollIn(double seconds) override { rollIn_ = seconds; }
  void SetRollOut(double seconds) override { rollOut_ = seconds; }
  void SetFadeIn(double seconds) override { fadeIn_ = seconds; }
  void SetFadeOut(double seconds) override { fadeOut_ = seconds; }
  void SetStartThis(double seconds) override { startThis_ = seconds; }
  void SetStartNext(double seconds) override { startNext_ = seconds; }
  void SetFadeInType(FadeType type) override { fadeInType_ = type; }
  void SetFadeOutType(FadeType type) override { fadeOutType_ = type; }
  void SetCommonGain(double gain) override { commonGain_ = gain; }
  void SetCommonGainDB(double db) override;
  void SetFadesLeastGain(double gain) override { fadesLeastGain_ = gain; }
  void SetFadesLeastGainDB(double db) override;
  void SetRubberGainList(RubberGainListPtr list) override { gainList_ = std::move(list); }

  void ApplyFadesRubberGain(MediaBuffer& buffer) const override;
  void ApplyFadesRubberGain(AudioBuffer& buffer) const override;

  void GetToJson(JSON::Value& value) const override;
  bool SetFromJson(const JSON::Value& json) override;
  void SetFromDb(DbMediaElemLoaderPtr loader) override;

  void SetMarkDuration(MediaElemMarkingId id, double seconds) override;
  double GetMarkDuration(MediaElemMarkingId id) override;
  void SetMarkFromStart(MediaElemMarkingId id, double seconds) override;
  void SetMarkFromRollIn(MediaElemMarkingId id, double seconds) override;
  double GetMarkFromStart(MediaElemMarkingId id) override;
  double GetMarkFromRollIn(MediaElemMarkingId id) override;

  std::unique_ptr<IMediaElemMarking> Clone() const override;

  // --- The marks vector: ten times in MediaElemMarkingId order. ----------
  // Clamps a vector to the file's length D (nothing when D is 0), in this
  // order, x into [lo, hi] meaning min with hi, then max with lo:
  //   RollIn into [0, D]; RollOut into [0, D - RollIn];
  //   FadeIn into [RollIn, D - RollOut]; FadeOut into [RollOut, D - FadeIn];
  //   Outro into [RollOut, D - RollIn];
  //   each intro end into [RollIn, D - Outro].
  // The start marks are never clamped. Clamping twice changes nothing more.
  void CheckMarks(double* marks);
  // Writes a vector back into the fields (clamped first when `check`);
  // lengths below 0 become 0, the start marks are taken as they are.
  void SetMarksArr(const double* marks, bool check);
  // The fields as a vector, made consistent first when `check`.
  void GetMarksArr(double* marks, bool check);
  // Makes the fields consistent (twice when `twice`).
  void CheckMarks(bool twice);
  double GetMark(MediaElemMarkingId id, bool check);
  // Moves one mark, dragging the marks that lie on it (and the start mark
  // that the moved roll-in or roll-out passes over), then clamps.
  void SetMark(MediaElemMarkingId id, double seconds, bool check);
  // The ten mark durations (see GetMarkDuration).
  void GetMarksDurationArr(double* durations);

 private:
  void BuildMarks(double* marks) const;
  void Normalise();

  std::uint32_t freq_ = 0;
  double sourceDuration_ = 0.0;
  double rollIn_ = 0.0;
  double rollOut_ = 0.0;
  double fadeIn_ = 0.0;
  double fadeOut_ = 0.0;
  double startThis_ = 0.0;
  double startNext_ = 0.0;
  double intro_ = 0.0;
  double intro2_ = 0.0;
  double intro3_ = 0.0;
  double outro_ = 0.0;
  double loudness_ = 0.0;
  double maxLvl_ = 0.0;
  bool maxLvlOk_ = false;
  double commonGain_ = 1.0;
  double fadesLeastGain_ = 1.0;
  FadeType fadeInType_ = FadeType::None;
  FadeType fadeOutType_ = FadeType::None;
  RubberGainListPtr gainList_;
};

// A new marking at its initial values.
IMediaElemMarkingPtr CreateMediaElemMarkingObject();
// A marking read from `json`; empty when its reader answers false. An
// exception of the reader passes on.
IMediaElemMarkingPtr CreateMediaElemMarkingObject(const JSON::Value& json);

}  // namespace media
