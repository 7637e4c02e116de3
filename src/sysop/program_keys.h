// The sysop's hot keys that run other programs or the user editor.
#pragma once

// ALT-J: an interactive shell, both screens put back afterwards.
void shell_key();
// ALT-E: the user editor, the caller record written before and read after.
void user_editor_key();
// ALT-R: ZDOWN.BAT in the host's directory with the port and the speed.
void receive_key();
// ALT-C: the host's chat program.
void host_chat_key();
