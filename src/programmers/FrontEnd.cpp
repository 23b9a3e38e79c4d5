/*
 * A process-wide atomic holds the front end; each DialogFrontEnd swaps in Dialog and puts back the
 * value it replaced.
 */
#include "programmers/FrontEnd.h"

#include <atomic>

namespace kvi {
namespace {

std::atomic<FrontEnd> g_frontEnd{FrontEnd::CommandLine};

}  // namespace

FrontEnd CurrentFrontEnd() { return g_frontEnd.load(); }

DialogFrontEnd::DialogFrontEnd() : m_before(g_frontEnd.exchange(FrontEnd::Dialog)) {}

DialogFrontEnd::~DialogFrontEnd() { g_frontEnd.store(m_before); }

}  // namespace kvi
