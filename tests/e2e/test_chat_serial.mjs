// The split-screen chat through a pty used as the serial device (socat
// bridges its other end to the caller): both screens
// compared cell by cell.
// Run as: node test_chat_serial.mjs <path to vexochat>
import { registerScenarios } from './chat_scenarios.mjs';

registerScenarios('serial');
