// The app's entry point: hands control to the platform's application loop
// with AppDelegate as the application delegate and ViewController as the
// root screen of its window.
#ifndef ORVIK_APP_APP_MAIN_H_
#define ORVIK_APP_APP_MAIN_H_

namespace orvik::app {

// What `main` does on a phone; the result is the program's exit status.
int AppMain(int argc, char** argv);

// Makes the app's classes known to the platform by name ("AppDelegate") and
// sets its interface description. AppMain does this first; safe to repeat.
void RegisterAppClasses();

}  // namespace orvik::app

#endif  // ORVIK_APP_APP_MAIN_H_
