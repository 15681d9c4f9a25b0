#pragma once
// What the message benchmarks share: the per-channel keys and device
// settings a server sends a device of many channels (a "connect" or a
// "setup" carries them alike), and CPython (embedded in the benchmark
// program) reading JSON text with json.loads and walking every value of
// the result, the baseline the message reader is measured against.

#include <Python.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "media/format/media_library.h"
#include "messages/settings/device_messages.h"

namespace bench {

template <class Msg>
void FillChannelSettings(Msg& msg, unsigned channels) {
  msg.samplingRate = 48000;
  msg.chanMask = (1u << channels) - 1;
  for (unsigned i = 0; i < channels; ++i) {
    msg.gainIn.push_back(-6.5f + static_cast<float>(i));
    msg.gainOut.push_back(0.25f * static_cast<float>(i));
    msg.muteIn.push_back(i % 3 == 0);
    msg.muteOut.push_back(i % 5 == 0);
    msg.chanId.push_back(L"ch-" + std::to_wstring(i));
    msg.chanName.push_back(L"Канал " + std::to_wstring(i + 1));
    msg.testMode.push_back(::Velmora::Core::ETestMode::Off);
    msg.chanEnabled.push_back(i % 4 != 3);
  }
  msg.deviceName = L"Пульт 24";
  msg.nominalLevel = 12.0f;
  msg.levelOverflow = 6.0f;
  msg.silenceAudioThr = -52.0f;
  msg.silenceCountThr = 3000;
  msg.rtpDelay = 5;
  msg.rtpDelayMax = 9;
  msg.enabled = true;
  msg.rtpAudioDataLength = 4;
  msg.rtpAudioCodecType = media::AudioCodecType::PCM16Fixed;
  msg.useScreensaver = true;
  msg.screensaverOnTimeS = 600;
  msg.screensaverText = L"Тишина в студии";
}

// json.loads of the UTF-8 bytes and a walk that visits every value of the
// result (as the message reader visits every key it knows). The program
// finalises the interpreter at its end.
class CPythonJsonWalk {
 public:
  explicit CPythonJsonWalk(std::string_view text) {
    // Without the interpreter's own SIGINT handler, which would only set a
    // flag no Python code here reads: Ctrl-C must end the benchmark.
    if (!Py_IsInitialized()) Py_InitializeEx(0);
    globals_ = PyDict_New();
    PyDict_SetItemString(globals_, "__builtins__", PyEval_GetBuiltins());
    defined_ = PyRun_String(kDecoder, Py_file_input, globals_, globals_);
    decode_ = PyDict_GetItemString(globals_, "decode");
    bytes_ = PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (!Ready()) PyErr_Print();
  }
  ~CPythonJsonWalk() {
    Py_XDECREF(bytes_);
    Py_XDECREF(defined_);
    Py_XDECREF(globals_);
  }
  CPythonJsonWalk(const CPythonJsonWalk&) = delete;
  CPythonJsonWalk& operator=(const CPythonJsonWalk&) = delete;

  // False when CPython could not define the decoder.
  bool Ready() const { return defined_ != nullptr && decode_ != nullptr && bytes_ != nullptr; }
  void Decode() {
    PyObject* result = PyObject_CallOneArg(decode_, bytes_);
    if (result == nullptr) {
      PyErr_Print();
      std::abort();
    }
    Py_DECREF(result);
  }

 private:
  static constexpr char kDecoder[] = R"(
import json
def _walk(v):
    if isinstance(v, dict):
        for k, x in v.items():
            _walk(x)
    elif isinstance(v, list):
        for x in v:
            _walk(x)
def decode(data):
    d = json.loads(data)
    _walk(d)
    return d
)";

  PyObject* globals_ = nullptr;
  PyObject* defined_ = nullptr;
  PyObject* decode_ = nullptr;  // borrowed from globals_
  PyObject* bytes_ = nullptr;
};

}  // namespace bench
