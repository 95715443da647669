// Undo and redo by snapshots of the surface's object stream.
#include "app/designer/surfacehistory.h"

#include <QApplication>
#include <QUndoCommand>

#include "cover/basepanel.h"
#include "cover/handle.h"
#include "cover/objectfiler.h"

namespace qv {

// One recorded change: the surface before and after it.
class TSurfaceHistory::Step : public QUndoCommand {
 public:
  Step(TSurfaceHistory* history, Snapshot before, Snapshot after)
      : history_(history), before_(std::move(before)), after_(std::move(after)) {}
  void undo() override { history_->Restore(before_); }
  void redo() override {
    // The change has already happened when the step is pushed.
    if (pushed_) history_->Restore(after_);
    pushed_ = true;
  }

 private:
  TSurfaceHistory* history_;
  Snapshot before_, after_;
  bool pushed_ = false;
};

TSurfaceHistory::TSurfaceHistory(TGBasePanel* surface, QObject* parent) : QObject(parent), surface_(surface) {
  stack_.setUndoLimit(200);
  pending_.setSingleShot(true);
  connect(&pending_, &QTimer::timeout, this, &TSurfaceHistory::PendingTimeout);
  baseline_ = Take();
}

TSurfaceHistory::Snapshot TSurfaceHistory::Take() const {
  // Zooming is exact both ways, so the objects are streamed at 100 % and a
  // step taken at one zoom is put back right at another.
  const float shown = surface_->Scale();
  if (shown != 1.0f) surface_->SetScale(1.0f);
  Snapshot s = TGLabelObjectFiler::StreamObjects(surface_->Objects());
  if (shown != 1.0f) surface_->SetScale(shown);
  return s;
}

void TSurfaceHistory::Changed() {
  if (restoring_ || pending_.isActive()) return;
  pending_.start(0);
}

void TSurfaceHistory::PendingTimeout() {
  // While a dialog of an object is open the change is not finished yet.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != surface_->window()) {
    pending_.start(50);
    return;
  }
  Commit();
}

bool TSurfaceHistory::Commit() {
  pending_.stop();
  Snapshot now = Take();
  if (now == baseline_) return false;
  stack_.push(new Step(this, baseline_, now));
  baseline_ = std::move(now);
  return true;
}

void TSurfaceHistory::Reset() {
  pending_.stop();
  stack_.clear();
  baseline_ = Take();
}

void TSurfaceHistory::MarkSaved() {
  Commit();
  stack_.setClean();
}

void TSurfaceHistory::Undo() {
  Commit();
  if (!stack_.canUndo()) return;
  stack_.undo();
  if (Restored) Restored();
}

void TSurfaceHistory::Redo() {
  Commit();
  if (!stack_.canRedo()) return;
  stack_.redo();
  if (Restored) Restored();
}

void TSurfaceHistory::Restore(const Snapshot& s) {
  restoring_ = true;
  surface_->SelectionHandle()->ClearSelection();
  const float shown = surface_->Scale();
  if (shown != 1.0f) surface_->SetScale(1.0f);
  surface_->ClearObjects();
  TGLabelObjectFiler::ReadStream(s, surface_, {0, 0});
  surface_->HookAllObjects();
  if (shown != 1.0f) surface_->SetScale(shown);
  baseline_ = Take();
  surface_->update();
  restoring_ = false;
}

}  // namespace qv
