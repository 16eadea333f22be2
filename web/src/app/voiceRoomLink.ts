// Puts the page's voice room engine behind the squad views, the rail's voice card and the tray's voice items.
import { voiceRoom } from "../voice/VoiceRoom";
import { setVoiceLink } from "../squads/voiceLink";

setVoiceLink(voiceRoom);
