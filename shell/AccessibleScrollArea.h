#pragma once
// What the accessibility layer (a screen reader, a test tool on the desktop's accessibility
// bus) sees of a scroll area that no more specific view claims (the module list's tables, the
// alarms' list, a long message box): the same children as Qt shows, that is the viewport, then
// the container of each scroll bar that shows and the corner widget, but a child asked for by an
// index past the last one is none.
//
// Qt's own interface for scroll areas takes a child's index on trust, and a client asks by the
// index it learnt in an earlier request. The children change while the client reads: a scroll
// bar hides when a table is rebuilt shorter or its page is left, which happens around every
// field job. A request for the child that went then read past the end of the list and ended the
// program.
//
// TAccessibleScrollAreas puts this interface in front of Qt's for as long as it lives; the
// program's forms hold one (shell/top/AppForms.cpp).
class TAccessibleScrollAreas {
public:
  TAccessibleScrollAreas();
  ~TAccessibleScrollAreas();
  TAccessibleScrollAreas(const TAccessibleScrollAreas&) = delete;
  TAccessibleScrollAreas& operator=(const TAccessibleScrollAreas&) = delete;
};
