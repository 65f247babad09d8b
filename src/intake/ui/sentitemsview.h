#pragma once

#include <QObject>
#include <functional>

class QFrame;

namespace intake {

class mailfrm;

// The Sent Item view's own part (the sent-mail audit and the list's commands). The
// subsystem that logs sent mail places it into the inbox window through
// set_sent_items_view; its controls go into sentitems_fr and keep their names.
class SentItemsView : public QObject {
public:
    using QObject::QObject;
    // The view was shown: set the default period.
    virtual void showView() = 0;
    // List again with the last report's choices.
    virtual void listAgain() = 0;
};

using SentItemsViewFactory = std::function<SentItemsView *(mailfrm *window, QFrame *sentitems_fr)>;
void set_sent_items_view(SentItemsViewFactory factory);
SentItemsView *make_sent_items_view(mailfrm *window, QFrame *sentitems_fr); // nullptr when none is set

} // namespace intake
