/*
 * Keeps one process-wide sent-items view factory; making a view calls it, or yields nullptr while
 * none has been set.
 */
#include "intake/ui/sentitemsview.h"

namespace intake {

namespace {
SentItemsViewFactory &factory()
{
    static SentItemsViewFactory f;
    return f;
}
} // namespace

void set_sent_items_view(SentItemsViewFactory f)
{
    factory() = std::move(f);
}

SentItemsView *make_sent_items_view(mailfrm *window, QFrame *sentitems_fr)
{
    return factory() ? factory()(window, sentitems_fr) : nullptr;
}

} // namespace intake
