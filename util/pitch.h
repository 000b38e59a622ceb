// Equal-tempered pitch: note 69 is A4 = 440 Hz, 60 is C4, 12 notes per octave.
#pragma once

#include <cstdint>
#include <string>

long double NoteToFrequency(long double note);
long double FrequencyToNote(long double frequency);

// "A4", or with cents "A4 +0 cent", "Bb4 -50 cent". The note is rounded with ties to
// even. A note that is not a finite number gives "-".
std::string NoteToNoteName(bool withCents, double note);
// "-" for 0 Hz and below (and for a frequency that is not a number).
std::string FrequencyToNoteName(bool withCents, double frequency);

// True for the black keys of a piano keyboard (C#, Eb, F#, Ab, Bb).
bool IsBlackKey(int32_t note);
