// The split-screen chat over TCP with the caller's terminal fed what the
// door sends in random-sized pieces, so that every move, colour change and
// clear is also read cut in two at any place: both screens compared cell by
// cell. VEXO_PIECES_SEED repeats the cuts of a failed run.
// Run as: node test_chat_pieces.mjs <path to vexochat>
import { registerScenarios, scenarios } from './chat_scenarios.mjs';

registerScenarios('tcp', scenarios, { pieces: true });
