#pragma once
// The labels of the RTP audio graph's metrics (stretch buffers, RTP
// receiver and senders, the mixer), one set for the whole program, and the
// device_id label of a stream. The label names ParamId, CompId, DeviceId and
// the pair LabelDescription come with the metrics library.
// Thread contract: any thread (constants; MakeLabelDeviceId is pure).

#include <string>

#include "metrics/metric.h"

namespace metrics {

using Label = Labels::value_type;

// Components (comp_id).
extern const Label LabelCompStretchBuffer;
extern const Label LabelCompBypassStretchBuffer;
extern const Label LabelCompAsyncChannelsStretchBuffer;
extern const Label LabelCompSyncChannelsStretchBuffer;
extern const Label LabelCompSoxrStretchBuffer;
extern const Label LabelSoxrStretchBufferOnPush;
extern const Label LabelSoxrStretchBufferOnPull;
extern const Label LabelCompReceiver;
extern const Label LabelCompSender;
extern const Label LabelCompSoxr;
extern const Label LabelCompMixer;

extern const Label LabelPeriod;
// Networks 0 and 1.
extern const Label LabelNet[2];

// Stretch-buffer parameters (param_id).
extern const Label LabelPullErrors;
extern const Label LabelPushErrors;
extern const Label LabelDropPackets;
extern const Label LabelBufferSize;
extern const Label LabelPushTime;
extern const Label LabelPullTime;
extern const Label LabelLastErrPullTime;
extern const Label LabelLastErrPushTime;
extern const Label LabelLastErrDropPacketTime;
extern const Label LabelIoRatio;
extern const Label LabelResamplingTime;
extern const Label LabelConversionTime;

// Receiver and sender parameters (param_id, except the one "param").
extern const Label LabelProcessingTotalTime;
extern const Label LabelProcessingIdleTime;
extern const Label LabelPacketsProcessedCount;
extern const Label LabelTotalDataAmountProcessed;
extern const Label LabelProcessingDecoderTime;
extern const Label LabelTotalProcessedAudioLength;
extern const Label LabelStreamErrorsCount;
// Datagrams that are no RTP packet of version 2 or whose lengths do not fit.
extern const Label LabelMalformedPacketsCount;
extern const Label LabelTotalPacketDropsCount;
extern const Label LabelEncoderProcessingTime;
extern const Label LabelSendPacketsProcessingTime;
extern const Label LabelStreamRateRatioTx;
extern const Label LabelStreamRateRatioRx;

// The mixer's.
extern const Labels MixerLabels;
extern const Label MixerCycleTotalTimeLabelId;
extern const Label MixerCycleIdleTimeLabelId;
extern const Label MixerCycleRtpXchgTimeLabelId;
extern const Label MixerCycleMixingTimeLabelId;
extern const Label MixerCycleInBufsClearTimeLabelId;
extern const Label MixerCycleOutBufsClearTimeLabelId;
extern const Label MixerThreadsCountLabelId;
extern const Label MixerChannelsCountLabelId;
extern const Label MixerConnectionsCountLabelId;
extern const Label MixerCycleBurstCountLabelId;
extern const Label MixerNumBurstThreadsLabelId;
extern const Label MixerSyncErrorsLabelId;
extern const Label MixerInterEcErrorsLabelId;
extern const Label MixerUpdateConnTimeLabelId;

// ("device_id", the id in UTF-8).
Label MakeLabelDeviceId(const std::wstring& id);

}  // namespace metrics
