// The accessibility session: the one owner of what the Linux backend keeps between reads, and
// the one place that says when a read is answered from what it has and when it goes to the bus.
//
// A read asks the application over the accessibility bus, bounded by its time-out, unless one of
// these answers it:
//  - the element's role or interfaces, once asked on that handle: they never change;
//  - the application's tree snapshot (one Cache.GetItems call for role, name, description,
//    states, interfaces and children of every object), once a walk of that application's tree
//    was announced (prefetchTree): a read of a few elements (the element at a point, a path
//    followed down) asks them alone, since a big tree's snapshot (Writer's 2,000 objects) costs
//    more than a hundred such calls. It answers while it is younger than kSnapshotLifetime, or
//    than four times what taking it cost (a big tree's takes longer than that lifetime itself);
//    an older one is taken again first;
//  - the element's states or extents asked within kStateLifetime: the reads of one visit
//    (enabled and focused, position and size) share one call;
//  - an answer the read-ahead asked for it: taken once, and only within kAnswerLifetime of its
//    arrival; an older one is dropped and the read asks afresh;
//  - the window system's window that shows a top-level (an X window, a compositor's window), and
//    where its content lies, found within kTopLevelLifetime: windows move, so this lasts only as
//    long as one read of position and size; the window found for a top-level is kept as long,
//    for every question about it (its place, its frame, its state) in one read;
//  - the top-level that holds an object: an object stays in its window; and where the window
//    system shows that window's content, for toolkits that report extents relative to their
//    window (Wayland), found within kPlacementLifetime: the reads of one search or traversal;
//  - whether a process shows a file chooser, asked within kPlacementLifetime;
//  - the application of a process, found within kApplicationLifetime: the reads of one command
//    ask it once (an application may start or end between commands); and the process behind an
//    application's unique bus name, once asked: a unique name never passes to another process;
//  - the element at a screen point, asked for the same point within kHitTestLifetime: a caller
//    asking again straight away (to see a tree that grew once asked) gets the same answer, since
//    nothing on this desktop makes a tree grow on request.
// A read fails at once with kAXErrorCannotComplete, asking nothing, when the application once let
// a call time out: it stays marked unresponsive for the rest of the session.
//
// One session lasts the whole process; tests reset it to start afresh, and move its clock.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/atspi/atspi_snapshot.h"
#include "platform/atspi/atspi_window_system.h"
#include "platform/ax.h"
#include "platform/linux/dbus_client.h"

namespace platform::linux_desktop {

using SessionTime = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::milliseconds kSnapshotLifetime{250};
inline constexpr std::chrono::milliseconds kStateLifetime{100};
inline constexpr std::chrono::seconds kAnswerLifetime{2};
inline constexpr std::chrono::milliseconds kTopLevelLifetime{100};
inline constexpr std::chrono::milliseconds kHitTestLifetime{250};
inline constexpr std::chrono::milliseconds kPlacementLifetime{250};
inline constexpr std::chrono::milliseconds kApplicationLifetime{250};
// The bound of a call on an element without a messaging time-out of its own, as the
// accessibility service has it.
inline constexpr int kDefaultTimeoutMs = 6000;

// The steady clock, moved ahead by `skew`; tests hold it at one time and let time pass without
// waiting for it.
struct SessionClock {
  std::optional<SessionTime> heldAt;
  std::chrono::nanoseconds skew{0};
  SessionTime now() const { return (heldAt ? *heldAt : std::chrono::steady_clock::now()) + skew; }
};

// One application's tree snapshot, by object path.
struct Snapshot {
  std::optional<SessionTime> takenAt;  // when it arrived; none: never taken
  std::chrono::nanoseconds cost{0};    // how long taking it took
  std::map<std::string, SnapshotItem> items;
};

// The window system's window that shows a top-level element (atspi_window_system.h), and where
// its content lies when the window system says; none when no window of its process matched it.
struct TopLevelAnswer {
  SessionTime at;
  std::optional<std::pair<uint64_t, std::optional<CGRect>>> found;
};

// An object: its application's bus name and its object path.
using ObjectKey = std::pair<std::string, std::string>;

// What to add to the toolkit's coordinates of a window's elements for global ones; none when the
// window system does not say where the window is.
struct OffsetAnswer {
  SessionTime at;
  std::optional<CGPoint> offset;
};

// Whether an application has a top-level that reports window-relative coordinates where
// toolkits report screen coordinates by default.
struct ApplicationOffsets {
  SessionTime at;
  bool needed = false;
};

// The object paths of an application's children (its top-levels).
struct ApplicationChildren {
  SessionTime at;
  std::set<std::string> paths;
};

struct FileChooserAnswer {
  SessionTime at;
  bool shows = false;
};

// The window system's window found for a top-level.
struct WindowMatchAnswer {
  SessionTime at;
  WindowMatch match;
};

// The application found for a process: its root object, or none.
struct ApplicationAnswer {
  SessionTime at;
  std::optional<ObjectKey> root;
};

// The element found at a screen point, or the error that came instead.
struct HitTestAnswer {
  SessionTime at;
  int32_t x = 0, y = 0;
  AXUIElementRef hit;
  AXError error = kAXErrorNoValue;
};

struct AtspiSession {
  SessionClock clock;

  // The accessibility bus: looked for once, on first need. A test may set `busAddress` first.
  bool busSought = false;
  std::optional<std::string> busAddress;
  BusConnection bus;  // the connection that answered; its bus is null when none did
  // The session bus, which tells where the accessibility bus is and switches accessibility on.
  bool sessionBusSought = false;
  BusConnection sessionBus;

  int defaultTimeoutMs = kDefaultTimeoutMs;
  std::set<std::string> unresponsive;         // application bus names
  std::map<std::string, Snapshot> snapshots;  // by application bus name
  std::set<std::string> walked;               // applications whose tree a walk was announced for
  bool listening = false;  // registered as an event listener, so toolkits offer their snapshot

  // The read-ahead: the calls sent ahead on the accessibility bus, by application and then by
  // what they ask.
  std::map<std::string, std::map<std::string, std::shared_ptr<PendingCall>>> sentAhead;

  // Top-level windows found, by application bus name and object path; the last hit test.
  std::map<std::string, TopLevelAnswer> topLevels;
  std::map<ObjectKey, WindowMatchAnswer> windowMatches;
  std::optional<HitTestAnswer> lastHitTest;
  // The top-level that holds each object asked so far, and each top-level's offset.
  std::map<ObjectKey, ObjectKey> windowOfObject;
  std::map<ObjectKey, OffsetAnswer> windowOffsets;
  std::map<std::string, ApplicationOffsets> applicationOffsets;    // by application bus name
  std::map<std::string, ApplicationChildren> applicationChildren;  // by application bus name
  // Whether a process shows a file chooser, by process id.
  std::map<pid_t32, FileChooserAnswer> fileChoosers;
  // The application of each process asked, and the process behind each unique bus name asked.
  std::map<pid_t32, ApplicationAnswer> applications;
  std::map<std::string, pid_t32> processOfBus;
};

// The session of this process.
AtspiSession& session();

// Forgets everything: connections, snapshots, marks, answers asked ahead, the time-out and what
// was done to the clock. The next read starts as the first one of the process does.
void resetSession();

// Whether what was taken or asked at that time may still answer a read.
bool snapshotFresh(const Snapshot& snapshot);
bool stateFresh(SessionTime askedAt);
bool answerFresh(SessionTime arrivedAt);
bool topLevelFresh(SessionTime foundAt);
bool hitTestFresh(SessionTime foundAt);
bool placementFresh(SessionTime foundAt);
bool applicationFresh(SessionTime foundAt);

// Whether an application once let a call time out; marking it makes later calls fail at once.
bool isUnresponsive(const std::string& bus);
void markUnresponsive(const std::string& bus);

// The time-out of calls on elements without their own, in milliseconds.
int defaultTimeoutMs();
void setDefaultTimeoutMs(int ms);

}  // namespace platform::linux_desktop
