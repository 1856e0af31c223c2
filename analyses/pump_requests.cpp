#include "analyses/pump_requests.h"

#include "foundation/background_call.h"

#include <chrono>
#include <deque>
#include <memory>

namespace tavro {

void RunPumpRequests(IQELTavroWS &service, const QList<TGetDataV1Params> &requests, int parallel,
                     const std::function<bool(int index, const QString &answer)> &onAnswer) {
  if (parallel <= 1 || !service.Clone()) {
    for (int i = 0; i < requests.size(); ++i)
      if (!onAnswer(i, service.getData_V1(requests[i])))
        return;
    return;
  }
  std::deque<std::unique_ptr<TBackgroundCall>> running;
  int next = 0;
  for (int i = 0; i < requests.size(); ++i) {
    while (next < requests.size() && int(running.size()) < parallel) {
      std::shared_ptr<IQELTavroWS> proxy = service.Clone();
      const TGetDataV1Params &params = requests[next++];
      running.push_back(
          std::make_unique<TBackgroundCall>([proxy, params] { return proxy->getData_V1(params); }));
    }
    const TBackgroundCall &call = *running.front();
    while (!call.Wait(std::chrono::seconds(1))) {
    }
    const QString answer = call.Result();
    running.pop_front();
    if (!onAnswer(i, answer))
      return;
  }
}

} // namespace tavro
