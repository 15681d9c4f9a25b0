/*
 * Defines the name and value pairs that tell the RTP audio metrics apart inside their families.
 * The comp_id labels name a component and the param_id labels a measured quantity; the metrics
 * classes pass the latter to a family's Add. The strings are what a reader of the metrics sees, so
 * changing one compiles without complaint but renames the metric for that reader.
 */
#include "stretch/rtp_metrics_labels.h"

#include "base/text/text.h"

namespace metrics {

const Label LabelCompStretchBuffer{CompId, "stretch_buffer"};
const Label LabelCompBypassStretchBuffer{CompId, "bypass_stretch_buffer"};
const Label LabelCompAsyncChannelsStretchBuffer{CompId, "async_channels_stretch_buffer"};
const Label LabelCompSyncChannelsStretchBuffer{CompId, "sync_channels_stretch_buffer"};
const Label LabelCompSoxrStretchBuffer{CompId, "soxr_stretch_buffer"};
const Label LabelSoxrStretchBufferOnPush{CompId, "soxr_stretch_buffer_on_push"};
const Label LabelSoxrStretchBufferOnPull{CompId, "soxr_stretch_buffer_on_pull"};
const Label LabelCompReceiver{CompId, "receiver"};
const Label LabelCompSender{CompId, "rtp_sender"};
const Label LabelCompSoxr{CompId, "soxr"};
const Label LabelCompMixer{CompId, "rtp_mixer"};

// Marks running totals: the sender's byte and audio counters and the stretch buffer's total error
// counters carry it beside their param_id label.
const Label LabelPeriod{"observation_period", "lifecycle"};
// The index is the network number and the value is that number as text, so LabelNet[1] reads
// net="1"; an index above 1 is out of range.
const Label LabelNet[2] = {{"net", "0"}, {"net", "1"}};

const Label LabelPullErrors{ParamId, "pull_errors"};
const Label LabelPushErrors{ParamId, "push_errors"};
// Used by the sender for dropped payloads and by the stretch buffer for dropped packets, in
// different families, so a new string changes both.
const Label LabelDropPackets{ParamId, "dropped_packets"};
const Label LabelBufferSize{ParamId, "buffer_size"};
const Label LabelPushTime{ParamId, "buffer_push_time"};
const Label LabelPullTime{ParamId, "buffer_pull_time"};
const Label LabelLastErrPullTime{ParamId, "last_pull_err_time"};
const Label LabelLastErrPushTime{ParamId, "last_push_err_time"};
const Label LabelLastErrDropPacketTime{ParamId, "last_drop_packet_time"};
// Stands in the stretch buffer's buffer_size family next to LabelBufferSize; there param_id alone
// separates a ratio from a fill in milliseconds.
const Label LabelIoRatio{ParamId, "io_ratio"};
const Label LabelResamplingTime{ParamId, "resampling_time"};
const Label LabelConversionTime{ParamId, "conversion_time"};

const Label LabelProcessingTotalTime{ParamId, "processing_total_time"};
const Label LabelProcessingIdleTime{ParamId, "processing_idle_time"};
const Label LabelPacketsProcessedCount{ParamId, "packets_count"};
const Label LabelTotalDataAmountProcessed{ParamId, "total_data_processed"};
const Label LabelProcessingDecoderTime{ParamId, "decoding_time"};
const Label LabelTotalProcessedAudioLength{ParamId, "total_audio_processed_mks"};
const Label LabelStreamErrorsCount{ParamId, "total_stream_errors"};
const Label LabelMalformedPacketsCount{ParamId, "malformed_packets_count"};
// The one counter the servers read under "param".
const Label LabelTotalPacketDropsCount{"param", "total_packets_dropped"};
const Label LabelEncoderProcessingTime{ParamId, "encoding_time_statistics"};
const Label LabelSendPacketsProcessingTime{ParamId, "send_packets_time_statistics"};
// In parts per million, unlike io_ratio: the sender scales the ratio before recording it, so
// 0.99995 is kept as 999950.
const Label LabelStreamRateRatioTx{ParamId, "tx_stream_rate_ratio_ppm"};
const Label LabelStreamRateRatioRx{ParamId, "rx_stream_rate_ratio_ppm"};

// Copies LabelCompMixer, so it has to stay below that definition: constants of one source file are
// initialised in the order they stand.
const Labels MixerLabels{LabelCompMixer};
const Label MixerCycleTotalTimeLabelId{ParamId, "mixer_cycle_total_time"};
const Label MixerCycleIdleTimeLabelId{ParamId, "mixer_cycle_idle_time"};
const Label MixerCycleRtpXchgTimeLabelId{ParamId, "mixer_cycle_rtp_exchange_time"};
const Label MixerCycleMixingTimeLabelId{ParamId, "mixer_cycle_mixing_time"};
const Label MixerCycleInBufsClearTimeLabelId{ParamId, "cycle_in_buf_clear_time"};
const Label MixerCycleOutBufsClearTimeLabelId{ParamId, "cycle_out_buf_clear_time"};
const Label MixerThreadsCountLabelId{ParamId, "number_of_mixer_threads"};
const Label MixerChannelsCountLabelId{ParamId, "number_of_mixer_channels"};
const Label MixerConnectionsCountLabelId{ParamId, "number_of_mixer_connections"};
const Label MixerCycleBurstCountLabelId{ParamId, "mixer_cycle_burst_count"};
const Label MixerNumBurstThreadsLabelId{ParamId, "mixer_num_burst_threads"};
const Label MixerSyncErrorsLabelId{ParamId, "mixer_sync_errors"};
const Label MixerInterEcErrorsLabelId{ParamId, "mixer_inter_ec_errors"};
const Label MixerUpdateConnTimeLabelId{ParamId, "mixer_update_connections_time"};

Label MakeLabelDeviceId(const std::wstring& id) { return {DeviceId, text::UTF16_UTF8(id)}; }

}  // namespace metrics
