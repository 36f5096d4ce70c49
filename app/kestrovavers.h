#pragma once

// The program block: application, title, form, RunVers, close, message loop.
void KestrovaVersMain();
