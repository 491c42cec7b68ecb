// The host of the document commands (list, rename, delete, open): a core whose
// main thread is the command's own queue, and the document manager over the
// documents folder.
#pragma once

#include <memory>

#include "app/AppCore.h"
#include "app/Device.h"
#include "app/KVDocumentManager.h"
#include "platform/MainQueue.h"
#include "queue_core.h"

namespace paperon::tools {

class DocumentsHost {
  public:
    // Scans the documents folder; entries without a usable thumbnail get a task.
    DocumentsHost();
    // Stops the worker after its running task; unstarted tasks are dropped.
    ~DocumentsHost();

    // Runs every task queued so far and delivers what they posted to the main thread.
    void finishTasks();

    Kelvane::Mobile::App::AppCore& core() { return *core_; }
    Kelvane::Mobile::App::KVDocumentManager& manager() { return *manager_; }
    platform::MainQueue& mainQueue() { return main_; }

  private:
    platform::MainQueue main_;
    std::unique_ptr<QueueCore> core_;
    std::shared_ptr<Kelvane::Mobile::App::KVDocumentManager> manager_;
};

}  // namespace paperon::tools
