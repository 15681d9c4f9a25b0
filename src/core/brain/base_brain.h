#pragma once
// The event core: the spine every piece of application logic runs on. It
// owns the event queue and its one worker thread, the handler registry
// (BrainDispatcher) and the table of controllers. The device's root object
// derives from it, calls the core's Init first and Deinit last.
//
//   Core::BaseBrain brain;    // on the main thread, which owns the lifecycle
//   brain.Init();             // handlers registered here act directly
//   brain.Start();            // queue thread runs; 110002 is queued
//   ...
//   brain.Stop();             // queue drained and closed; 110003 runs here
//   brain.Deinit();           // handlers dropped, controllers deleted
//
// Thread contract: Init, Start, Stop, Deinit and destruction: the thread
// that built the core. The event operations: see BrainDispatcher.

#include <map>
#include <memory>

#include "base/core/err_info.h"
#include "core/events/brain_dispatcher.h"
#include "core/brain/controller.h"

namespace Core {

class BaseBrain : public BrainDispatcher {
 public:
  BaseBrain();
  // Stops the queue (without dispatching what is pending) before anything
  // else goes; controllers are deleted by Deinit, not here.
  ~BaseBrain() override;

  // Sets up the event-time statistic in milliseconds, makes the core the
  // queue's listener and registers the run-function handler.
  virtual ErrInfo Init();
  // Drops every handler, then deletes the controllers in ascending id order.
  virtual void Deinit();
  // Starts the queue thread and queues the started event 110002; a queue
  // that cannot start is reported.
  virtual ErrInfo Start();
  // Stops and closes the queue after it has drained, then fires the
  // stopping event 110003 on the calling thread.
  virtual void Stop();

 protected:
  // Controllers by id, owned.
  std::map<unsigned int, std::unique_ptr<BaseController>> controllers_;
};

}  // namespace Core
