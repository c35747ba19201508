#pragma once

#include <QtGlobal>

class QNetworkReply;

namespace ReplyReadLimit {

// What a window holds past an answer's limit: more than a read's worth, so that passing the
// limit is always seen.
constexpr qint64 Slack = 2 * 1024 * 1024;

// Keeps Qt from reading more than `bytes` of an answer ahead of the program. Qt passes a
// reply's read-buffer size to its network thread only once the request has started there;
// a size set before is lost, and the answer is then read without any bound, in a loop that
// never returns while the peer sends faster than it is read. A POST starts on the next turn
// of the event loop, a request waiting for the network session later still: the size is set
// now and again each time the request starts.
//
// The window cannot be in place before the request starts: Qt 5 creates the network thread's
// side of a reply without any size and applies one only once that side's own reply exists,
// and a GET starts inside QNetworkAccessManager::get(). What holds: the size is posted to
// the network thread right behind the start and applies as soon as that thread turns to its
// events again, which it does between reads at any real link's pace. Bytes that come in
// before (this thread held between get() and here) are read as they arrive, and the
// answer's guard refuses them at its limit as it sees them.
void keep(QNetworkReply *reply, qint64 bytes);

} // namespace ReplyReadLimit
