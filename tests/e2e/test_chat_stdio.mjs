// The split-screen chat with the caller on the door's standard input
// and output and its local console on the terminal: both screens
// compared cell by cell.
// Run as: node test_chat_stdio.mjs <path to vexochat>
import { registerScenarios } from './chat_scenarios.mjs';

registerScenarios('stdio');
