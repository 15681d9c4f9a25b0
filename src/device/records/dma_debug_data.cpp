/*
 * Copies four DMA settings to and from a JSON object, with one set of key constants serving both
 * directions.
 */
#include "device/records/dma_debug_data.h"

#include "base/json/json_value.h"

namespace VelClient {

namespace {

constexpr wchar_t kvnm_disable_zero_chan_bit[] = L"DisableZeroChanBit";
constexpr wchar_t kvnm_dma_rx_delay_ms[] = L"DmaRxDelayMs";
constexpr wchar_t kvnm_dma_tx_delay_ms[] = L"DmaTxDelayMs";
constexpr wchar_t kvnm_dma_chain_size[] = L"DmaChainSize";

}  // namespace

void DmaDebugData::GetToJson(JSON::Value& out) const {
  out[kvnm_disable_zero_chan_bit] = DisableZeroChanBit;
  out[kvnm_dma_rx_delay_ms] = DmaRxDelayMs;
  out[kvnm_dma_tx_delay_ms] = DmaTxDelayMs;
  out[kvnm_dma_chain_size] = DmaChainSize;
}

bool DmaDebugData::SetFromJson(const JSON::Value& in) {
  // The switch falls back to a fixed false, the numbers to what the object already holds:
  // {"DmaRxDelayMs": 3} read into a new record gives false, 3, 5 and 20.
  DisableZeroChanBit = in.TryGet(kvnm_disable_zero_chan_bit, false);
  DmaRxDelayMs = in.TryGet(kvnm_dma_rx_delay_ms, DmaRxDelayMs);
  DmaTxDelayMs = in.TryGet(kvnm_dma_tx_delay_ms, DmaTxDelayMs);
  DmaChainSize = in.TryGet(kvnm_dma_chain_size, DmaChainSize);
  return true;
}

}  // namespace VelClient
