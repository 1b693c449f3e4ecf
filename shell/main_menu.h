// The main menu screen.
#pragma once

#include <string>

#include "shell/console.h"
#include "shell/title_frame.h"

namespace shell {

struct MainMenu {
  std::string MenuChoice;  // the key last read: its character, or empty
  float MenuOptions = 0;   // the highest option number
  // A line for the user, shown on row 25 of the next menu until a key is
  // read (such as why the banner was not shown); then gone.
  std::string Notice;
};

// The numeric value of MenuChoice: a digit gives its digit, any other key 0.
int ChosenOption(const MainMenu& menu);

// Draws the menu lines and the prompt under a drawn title block and reads
// keys into MenuChoice until one of 1 to MenuOptions; returns its number.
int ShowMainMenu(Console& console, const TitleData& title, MainMenu& menu);

// The whole menu screen: clear, title block, ShowMainMenu.
int RunMainMenu(Console& console, TitleData& title, MainMenu& menu);

}  // namespace shell
