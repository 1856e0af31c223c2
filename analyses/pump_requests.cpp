#include "analyses/pump_requests.h"

#include "foundation/background_call.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tavro {

namespace {

// What the workers and the caller share. Workers take the next request as
// long as they are not too far ahead of the caller, so a long pump holds a
// few answers at a time, not all of them.
struct TPumpShared {
  QList<TGetDataV1Params> requests;
  std::mutex mutex;
  std::condition_variable changed;
  int next = 0;     // the next request a worker takes
  int consumed = 0; // answers the caller has handed on
  int ahead = 0;    // how far past `consumed` workers may take requests
  bool stop = false;
  std::vector<std::optional<QString>> answers;
  std::vector<std::exception_ptr> errors;

  // One worker: its own proxy on its own kept-open connection, calling
  // until the requests run out or the caller stops.
  void Work(IQELTavroWS &proxy) {
    for (;;) {
      int index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock,
                     [&] { return stop || next >= requests.size() || next < consumed + ahead; });
        if (stop || next >= requests.size())
          return;
        index = next++;
      }
      std::optional<QString> answer;
      std::exception_ptr error;
      try {
        answer = proxy.getData_V1(requests[index]);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      answers[std::size_t(index)] = std::move(answer);
      errors[std::size_t(index)] = error;
      if (error)
        stop = true; // nothing after a failure is handed on
      changed.notify_all();
    }
  }
};

} // namespace

void RunPumpRequests(IQELTavroWS &service, const QList<TGetDataV1Params> &requests, int parallel,
                     const std::function<bool(int index, const QString &answer)> &onAnswer) {
  if (parallel <= 1 || !service.Clone()) {
    for (int i = 0; i < requests.size(); ++i)
      if (!onAnswer(i, service.getData_V1(requests[i])))
        return;
    return;
  }
  auto shared = std::make_shared<TPumpShared>();
  shared->requests = requests;
  shared->ahead = 2 * parallel;
  shared->answers.resize(std::size_t(requests.size()));
  shared->errors.resize(std::size_t(requests.size()));
  std::vector<std::unique_ptr<TBackgroundCall>> workers;
  for (int w = 0; w < std::min<qsizetype>(parallel, requests.size()); ++w) {
    std::shared_ptr<IQELTavroWS> proxy = service.Clone();
    proxy->SetKeepAlive(true);
    workers.push_back(std::make_unique<TBackgroundCall>([shared, proxy] {
      shared->Work(*proxy);
      return QString();
    }));
  }
  // Stopping early abandons the workers (their calls finish on their own);
  // they take no further request.
  auto stopWorkers = [&] {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->stop = true;
    shared->changed.notify_all();
  };
  for (int i = 0; i < requests.size(); ++i) {
    QString answer;
    {
      std::unique_lock<std::mutex> lock(shared->mutex);
      shared->changed.wait(
          lock, [&] { return shared->answers[std::size_t(i)] || shared->errors[std::size_t(i)]; });
      if (const std::exception_ptr error = shared->errors[std::size_t(i)]) {
        lock.unlock();
        stopWorkers();
        std::rethrow_exception(error);
      }
      answer = std::move(*shared->answers[std::size_t(i)]);
      shared->answers[std::size_t(i)].reset();
      ++shared->consumed;
      shared->changed.notify_all();
    }
    if (!onAnswer(i, answer)) {
      stopWorkers();
      return;
    }
  }
  for (const auto &worker : workers)
    while (!worker->Wait(std::chrono::seconds(1))) {
    }
}

} // namespace tavro
