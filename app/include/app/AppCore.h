// The process-wide application core: the door through which core classes
// reach the task queue, the device description, the configuration, the
// resource manager and the main thread.
//
// iOSAppCore::Instance() makes the one core of the process on first use;
// it lives until the process ends. Tests build their own AppCore subclass
// over a main queue they drain themselves.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "app/Configuration.h"
#include "app/Device.h"
#include "app/TaskQueue.h"

namespace Kelvane::Mobile {
class ResourceManager;
}

namespace Kelvane::Mobile::App {

class DocumentListEntryFactory;
class DocumentSessionLoader;
class MetaDataCache;

class AppCore {
  public:
    // Takes ResourceManager::Instance() and the device, builds the
    // configuration (creating the thumbnail folder) and starts the task
    // queue's worker, serving all three priorities.
    // REQUIRES: device is not null.
    explicit AppCore(std::unique_ptr<Device> device);
    // Stops the worker first (the running task finishes, queued ones never
    // run), then releases the session loader, the task queue, the list-entry
    // factory, the metadata cache, the configuration and the device.
    virtual ~AppCore();
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // Runs function later on the main thread, in submission order with other
    // main-thread work; returns at once.
    virtual void callInMainThread(std::function<void()> function) const = 0;

    TaskQueue* taskQueue() { return &taskQueue_; }
    Configuration* configuration() const { return &configuration_; }
    ResourceManager* resourceManager() const { return resourceManager_; }
    Device* device() const { return device_.get(); }

    // The document list's services, made on first use (thread-safe): the
    // metadata cache (loaded right after it is made) and the list-entry factory.
    MetaDataCache* metaDataCache() const;
    DocumentListEntryFactory* listEntryFactory() const;
    // A session loader over this core, made on first use (thread-safe).
    DocumentSessionLoader* documentSessionLoader() const;
    // Replace the stored service, destroying the previous one.
    void setMetaDataCache(std::unique_ptr<MetaDataCache> cache);
    void setListEntryFactory(std::unique_ptr<DocumentListEntryFactory> factory);
    void setDocumentSessionLoader(std::unique_ptr<DocumentSessionLoader> loader);
    // The cache metaDataCache() makes; the caller owns it. The plist-file
    // cache over the configuration's file unless a subclass says otherwise.
    virtual MetaDataCache* _createMetaDataCache() const;

  private:
    ResourceManager* resourceManager_;
    std::unique_ptr<Device> device_;
    mutable Configuration configuration_;
    // Declared before the task queue, so queued tasks never outlive them.
    mutable std::mutex servicesMutex_;
    mutable std::unique_ptr<MetaDataCache> metaDataCache_;
    mutable std::unique_ptr<DocumentListEntryFactory> listEntryFactory_;
    TaskQueue taskQueue_;
    // Declared last, so it goes first once the worker has stopped.
    mutable std::unique_ptr<DocumentSessionLoader> sessionLoader_;
};

class iOSAppCore : public AppCore {
  public:
    // The process's core, made on the first call (thread-safe).
    static AppCore* Instance();

    // Posts to the process's main thread (platform/MainThread.h).
    void callInMainThread(std::function<void()> function) const override;

  private:
    using AppCore::AppCore;

    static std::atomic<AppCore*> instance_;
    static std::mutex InstanceMutex;
};

}  // namespace Kelvane::Mobile::App
