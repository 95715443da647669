// Undo and redo for a design surface.  Every change the surface reports is
// recorded, once the event that made it has run, as the surface's objects
// before and after it (their object stream); undo and redo put a recorded
// state back.  Changes made while another dialog is up (a text object's
// text dialog) are recorded together when it closes.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUndoStack>
#include <functional>

namespace qv {

class TGBasePanel;

class TSurfaceHistory : public QObject {
  Q_OBJECT
 public:
  explicit TSurfaceHistory(TGBasePanel* surface, QObject* parent = nullptr);

  QUndoStack* Stack() { return &stack_; }
  // The surface reported a change: record it after the current event.
  void Changed();
  // Records a change not yet recorded now; true when there was one.
  bool Commit();
  // Forgets every step: the surface as it is now is the start (a template
  // opened or begun) and counts as saved.
  void Reset();
  // Records what is pending and marks the state as the saved one.
  void MarkSaved();
  bool AtSavedState() const { return stack_.isClean(); }
  void Undo();
  void Redo();
  // True while a recorded state is being put back (the surface's change
  // reports during that time are no changes of the user).
  bool Restoring() const { return restoring_; }
  // Runs after undo or redo has put a state back.
  std::function<void()> Restored;

 private:
  // The objects back to front as an object stream at zoom 1.0.
  using Snapshot = QByteArray;
  class Step;

  Snapshot Take() const;
  void Restore(const Snapshot& s);
  void PendingTimeout();

  TGBasePanel* surface_;
  QUndoStack stack_;
  Snapshot baseline_;  // the state the last recorded step ended in
  QTimer pending_;
  bool restoring_ = false;
};

}  // namespace qv
