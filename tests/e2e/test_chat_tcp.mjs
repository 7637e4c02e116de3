// The split-screen chat over a TCP connection that the door opens to
// the caller: both screens
// compared cell by cell.
// Run as: node test_chat_tcp.mjs <path to vexochat>
import { registerScenarios } from './chat_scenarios.mjs';

registerScenarios('tcp');
