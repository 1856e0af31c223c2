#pragma once
// The data pump's service calls, several at a time: a full pump asks once
// per station, and each answer takes the service a while, so the calls
// overlap while the answers are handed back strictly in station order.
// A few workers (threads) each call on a proxy of their own, cloned from
// the cube's, over a connection kept open from one call to the next, and
// run at most two answers each ahead of the caller. Used by the data pump
// dialog and bench-data-pump.
//
// The data pump runs this on its export's thread; calls still running when
// the run stops are abandoned (foundation/background_call.h). A proxy that
// cannot be cloned is called one request after the other.

#include "service/soap/qeltavrows.h"

#include <QList>
#include <QString>

#include <functional>

namespace tavro {

/// How many calls the data pump keeps running at once.
inline constexpr int PumpParallelCalls = 4;

/// Sends every request (getData_V1), at most `parallel` at a time, and
/// hands each answer to `onAnswer` in request order; `onAnswer` answers
/// false to stop. The first failing call's error is raised, in request
/// order, after the answers before it were handed on.
void RunPumpRequests(IQELTavroWS &service, const QList<TGetDataV1Params> &requests, int parallel,
                     const std::function<bool(int index, const QString &answer)> &onAnswer);

} // namespace tavro
