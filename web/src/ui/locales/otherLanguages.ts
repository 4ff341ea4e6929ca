// Every language but English, in a chunk of its own: a page in English needs
// none of them to draw, and one in another language needs them only once.
import { de } from "./de";
import type { Messages } from "./en";
import { es } from "./es";
import { fr } from "./fr";
import { hk } from "./hk";
import { it } from "./it";
import { ja } from "./ja";
import { ko } from "./ko";
import { nl } from "./nl";
import { pl } from "./pl";
import { pt } from "./pt";
import { ru } from "./ru";
import { sv } from "./sv";
import { tr } from "./tr";

export const otherMessages = { de, fr, hk, ja, es, it, ko, nl, pl, pt, ru, sv, tr } satisfies Record<string, Messages>;
