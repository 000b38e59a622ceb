// Names and descriptions of the main window's parts for screen readers and other
// assistive technologies.
#pragma once

class TForm1;

// Gives the panes, the axes, the status texts and the tool bar's buttons names that tell
// them apart, and descriptions of what each shows or does. Called once the window is built.
void NameForAssistiveTechnologies(TForm1& form);
