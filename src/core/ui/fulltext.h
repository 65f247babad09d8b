#pragma once

class QLineEdit;

namespace core {

// A line box keeps at most maxLength() characters and drops the rest of a paste, a drop or a
// key without a word. Watched by this, the box goes back to what it held before such an input
// and the user is told: what is stored or sent from it is never a text cut at that length.
void keep_input_whole(QLineEdit *box);

} // namespace core
