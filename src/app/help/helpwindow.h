// The program's own help: one page shipped inside the program, shown in a
// help window at the section of a help topic number.
#pragma once

class QWidget;

namespace qv {

// Shows the help window at `topic` (the topic numbers the windows use; an
// unknown number shows the contents).
void ShowHelpTopic(QWidget* parent, int topic);

}  // namespace qv
