// The valuation of the user's segments and the mark strip: the marks code
// fills these two steps; the view calls them where its road needs them.
#include "workbench/phon_view.h"

namespace qrv {

void TPhonView::Valuation() {}

void TPhonView::DrawMarkStrip(bool /*withMarks*/) {}

}  // namespace qrv
