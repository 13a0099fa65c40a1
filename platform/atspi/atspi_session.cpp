#include "platform/atspi/atspi_session.h"

namespace platform::linux_desktop {

AtspiSession& session() {
  // Never destroyed: the bus connections stay open until the process ends, instead of being
  // closed while other static objects are torn down.
  static AtspiSession* const current = new AtspiSession;
  return *current;
}

void resetSession() { session() = AtspiSession{}; }

bool snapshotFresh(const Snapshot& snapshot) {
  return snapshot.takenAt && session().clock.now() - *snapshot.takenAt <= kSnapshotLifetime;
}

bool stateFresh(SessionTime askedAt) { return session().clock.now() - askedAt < kStateLifetime; }

bool answerFresh(SessionTime arrivedAt) {
  return session().clock.now() - arrivedAt <= kAnswerLifetime;
}

bool topLevelFresh(SessionTime foundAt) {
  return session().clock.now() - foundAt < kTopLevelLifetime;
}

bool hitTestFresh(SessionTime foundAt) {
  return session().clock.now() - foundAt < kHitTestLifetime;
}

bool placementFresh(SessionTime foundAt) {
  return session().clock.now() - foundAt < kPlacementLifetime;
}

bool applicationFresh(SessionTime foundAt) {
  return session().clock.now() - foundAt < kApplicationLifetime;
}

bool isUnresponsive(const std::string& bus) { return session().unresponsive.count(bus) > 0; }
void markUnresponsive(const std::string& bus) { session().unresponsive.insert(bus); }

int defaultTimeoutMs() { return session().defaultTimeoutMs; }
void setDefaultTimeoutMs(int ms) { session().defaultTimeoutMs = ms; }

}  // namespace platform::linux_desktop
