// Keeps saves of agent.db apart from the client changes they write: a change (a task created
// together with its parent's child list and its client's interest, or deleted from all of them)
// holds the gate shared for its whole length, and a save holds it alone while it reads the
// resources. The text a save writes is then the state after some sequence of whole changes.
// A change is entered before any lock that a save takes (node, child, client-table locks), so
// it is taken where a request starts, never inside one of those locks.
#pragma once

namespace Agent {

class ChangeGate {
public:
    // Held by a change. A thread that holds one already passes at once, so changes may nest;
    // a waiting save holds new changes back, so a steady stream of them cannot starve it.
    class Change {
    public:
        Change();
        ~Change();
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;
    };

    // Held by a save while it takes its snapshot: waits until no change is under way. Never
    // taken inside a change.
    class Snapshot {
    public:
        Snapshot();
        ~Snapshot();
        Snapshot(const Snapshot&) = delete;
        Snapshot& operator=(const Snapshot&) = delete;
    };

    // Saves waiting for the changes under way to end (diagnostics and tests).
    static int WaitingSaves();
};

}  // namespace Agent
